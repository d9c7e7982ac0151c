#!/usr/bin/env bash
# Runs the program under strace from the directory it is started in, with the system calls
# that touch the data file, the scratch file, a data file in the making, an append's rollback
# record or the directory itself selected for tracing, so
# that an injection's "when=N" counts only those calls.
# Usage: traced.sh TRACE-OUTPUT STRACE-OPTION... -- PROGRAM [ARG...]
out="$1"
shift
here="$(pwd -P)"
# LeakSanitizer cannot work under ptrace; the other sanitizers still report.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec strace -f -qq -y -o "$out" \
  -P "$here/Zimvel.Txt" -P Zimvel.Txt -P "$here/Memox.Bak" -P Memox.Bak \
  -P "$here/.Zimvel.Txt.new" -P .Zimvel.Txt.new -P "$here/.Zimvel.Txt.undo" -P .Zimvel.Txt.undo \
  -P "$here" "$@"
