#!/usr/bin/env bash
# A short bounded run of each fuzzer (20 seconds each, about a minute in all), for the test
# command; fuzz/run.sh 600 runs them longer.
exec "$(dirname "${BASH_SOURCE[0]}")/run.sh" 20
