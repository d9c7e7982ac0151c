#!/usr/bin/env bash
# Runs a program that may lose its terminal, and outlives that terminal to say how the program
# ended: its pid, then its exit status and "REAL USER SYSTEM" seconds go to files in OUT-DIR
# (pid, status, times; its standard error to stderr).
# Usage: outlive.sh OUT-DIR PROGRAM [ARG...]
out="$1"
shift
trap '' HUP  # the program sets its own handler; this shell must live on to write the status
TIMEFORMAT='%R %U %S'
{ time bash -c 'echo $$ >"$0"; exec "$@"' "$out/pid" "$@" 2>"$out/stderr"; } 2>"$out/times"
echo $? >"$out/status.new"
mv "$out/status.new" "$out/status"
