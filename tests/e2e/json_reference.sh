#!/usr/bin/env bash
# Import refuses what JSON refuses: every document of a table, of the JSON corpus in fuzz/json/
# and of the commands fuzzer's corpus (when fuzz/run.sh has made one), and mutations of them,
# imported by the real program and read by Python's json module as the reference
# (lib/json_reference.py says how the two are compared).
# Usage: json_reference.sh PATH-TO-ZIMVEL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
[[ -x "${1-}" ]] || {
  echo "usage: $0 PATH-TO-ZIMVEL" >&2
  exit 2
}
command -v python3 >/dev/null || {
  echo "FAIL - python3, the reference, is not installed"
  exit 1
}
exec python3 "$here/lib/json_reference.py" "$1" "$repo/fuzz/json" "$repo/build-fuzz/corpus/commands"
