#!/usr/bin/env bash
# The commands from the shell that change the data file, each run as a process beside the
# plainest tool a user has that moves the same bytes, the two alternating in the same run, on
# a data file of 2 million memos (about 200 MB, the benchmarks' shape, warm in the page cache):
#
#   `zimvel add` of a memo of 100 lines   beside `dd oflag=append conv=fsync` of the same
#                                         bytes (one write() and one fsync()), and beside
#                                         the add's honest floor: a bare read of the file,
#                                         then that dd
#   `zimvel edit` of the last memo        beside `cp` then `sync FILE` (one fsync) of the file,
#   `zimvel remove 1`                     and beside the screen's own removal of memo 1 and of
#                                         the last memo (zimvel_bench_file_writes), same run
#
# Every timed run starts with the dirty pages of the one before written out (sync), so no
# fsync pays for another's bytes. The edit's editor (sh and sed, a few ms) is in its time.
# Prints a table in Markdown and the figures (name, limit s, command s, ratio) to stdout.
#
#   bench/commands_writes.sh           2 million memos, 15 runs of the add, 7 of the rewrites
#   bench/commands_writes.sh --quick   20,000 memos and 3 runs: shows it runs, judges nothing
#
# ZIMVEL_BENCH_BINARY, when set, is the zimvel measured instead of build-bench's.
set -uo pipefail
export LC_ALL=C.UTF-8

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
quick=0
case "${1-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bench/commands_writes.sh [--quick]" >&2; exit 2 ;;
esac
if ((quick)); then memos=20000 add_runs=3 rewrite_runs=3; else memos=2000000 add_runs=15 rewrite_runs=7; fi

# --- Build (Release, as bench/run.sh builds it) ----------------------------------------------
mkdir -p "$build"
log="$build/commands_writes.log"
programs=(zimvel zimvel_bench_file_writes zimvel_bench_bare_read)
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 &&
       ninja -C "$build" ${ZIMVEL_JOBS:+-j "$ZIMVEL_JOBS"} "${programs[@]}" >>"$log" 2>&1; }; then
  cat "$log" >&2
  echo "bench/commands_writes.sh: the build failed (log: $log)" >&2
  exit 1
fi
bin="$build/bin"
for tool in dd cp sync truncate perl; do
  command -v "$tool" >/dev/null || { echo "bench/commands_writes.sh: no $tool" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-bench-writes.XXXXXX")"
trap 'rm -rf "$work"' EXIT
data="$work/Zimvel.Txt"
orig="$work/original"

# --- The data file: the memos of bench/support/memo_data.cpp, byte for byte -----------------
perl -e '
  my @words = qw(shopping call dentist ideas budget garden car);
  my $text = "Remember to bring the papers and ask about the next meeting, then water the plants.";
  my $n_memos = $ARGV[0]; my $chunk = "";
  for my $n (1 .. $n_memos) {
    $chunk .= "Memo $n $words[$n % 7]\r\n";
    for my $k (0 .. $n % 4) {
      $chunk .= substr($text, ($n + $k) % 30, 8 + ($n * 7 + $k * 13) % 41) . "\r\n";
    }
    $chunk .= "**\r\n";
    if (length($chunk) > 4 << 20) { print $chunk; $chunk = ""; }
  }
  print $chunk;' "$memos" >"$orig" || exit 1
cp "$orig" "$data"
sync
size="$(stat -c %s "$orig")"

# The memo the add appends: its input and the bytes it lands as.
memo_in="$work/memo.in"
memo_bytes="$work/memo.bytes"
{
  echo "Bench memo of a hundred lines"
  for ((line = 1; line <= 100; line++)); do echo "Line $line of the memo, with some words"; done
} >"$memo_in"
{ sed 's/$/\r/' "$memo_in"; printf '**\r\n'; } >"$memo_bytes"

# The edit's editor: the memo's title between "Memo" and "MEMO", so the file keeps its size.
editor="$work/editor.sh"
# shellcheck disable=SC2016  # for the editor's shell
printf '#!/bin/sh\nexec sed -i "1s/^Memo /MEMO /;t;1s/^MEMO /Memo /" "$1"\n' >"$editor"
chmod +x "$editor"

# time_us COMMAND...: runs it in the data file's directory with its output to /dev/null;
# sets US to the microseconds it took. Fails unless it ends with status 0.
time_us() {
  local start end
  start="$EPOCHREALTIME"
  (cd "$work" && "$@") >/dev/null 2>"$work/stderr" || {
    echo "bench/commands_writes.sh: $* failed: $(cat "$work/stderr")" >&2
    exit 1
  }
  end="$EPOCHREALTIME"
  US=$((10#${end/./} - 10#${start/./}))
}

# The data file back as it was, durably (untimed).
restore_size() { truncate -s "$size" "$data" && sync "$data"; }
restore_copy() { cp "$orig" "$data" && sync; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# paired NAME RUNS PREPARE LIMIT REAL: each run times the limit and the command (in turns,
# which first alternating), each after PREPARE; prints NAME, the two medians in seconds and
# their ratio.
paired() {
  local name="$1" runs="$2" prepare="$3" limit="$4" real="$5" run
  : >"$work/limit.us"
  : >"$work/real.us"
  $prepare; sync; $limit    # once each untimed: binaries and page cache warm
  $prepare; sync; $real
  for ((run = 0; run < runs; run++)); do
    local side
    for side in 0 1; do
      $prepare
      sync
      if (((side == 0) == (run % 2 == 0))); then
        $limit
        echo "$US" >>"$work/limit.us"
      else
        $real
        echo "$US" >>"$work/real.us"
      fi
    done
  done
  local l r
  l="$(median <"$work/limit.us")"
  r="$(median <"$work/real.us")"
  awk -v n="$name" -v l="$l" -v r="$r" 'BEGIN { printf "%s\t%.6f\t%.6f\t%.3f\n", n, l / 1e6, r / 1e6, r / l }'
}

zimvel="${ZIMVEL_BENCH_BINARY:-$bin/zimvel}"  # another build's binary, to compare
add_command() { time_us "$zimvel" add <"$memo_in"; }
add_dd() { time_us dd if="$memo_bytes" of="$data" bs=1M oflag=append conv=notrunc,fsync status=none; }
# shellcheck disable=SC2016  # the inner shell expands them
add_read_dd() {
  time_us sh -c '"$1" "$2" >/dev/null && exec dd if="$3" of="$2" bs=1M oflag=append conv=notrunc,fsync status=none' \
    _ "$bin/zimvel_bench_bare_read" "$data" "$memo_bytes"
}
edit_command() { time_us env -u VISUAL EDITOR="$editor" "$zimvel" edit "$memos"; }
remove_command() { time_us "$zimvel" remove 1; }
# shellcheck disable=SC2016  # the inner shell expands them
copy_sync() { time_us sh -c 'cp "$1" "$2" && sync "$2" && rm "$2"' _ "$data" "$work/copy"; }
nothing() { :; }
add_checked() { add_command; check_add; }
check_add() {
  [[ "$(stat -c %s "$data")" == $((size + $(stat -c %s "$memo_bytes"))) ]] ||
    { echo "bench/commands_writes.sh: the add made a file of another size" >&2; exit 1; }
}

figures="$work/figures.tsv"
{
  echo "== add of a memo of 100 lines" >&2
  paired AddHundredLines "$add_runs" restore_size add_dd add_checked
  paired AddHundredLinesHonest "$add_runs" restore_size add_read_dd add_checked
  echo "== edit of the last memo" >&2
  paired EditLastMemo "$rewrite_runs" nothing copy_sync edit_command
  grep -q "^MEMO $memos \|^Memo $memos " "$data" ||
    { echo "bench/commands_writes.sh: the edit lost the last memo" >&2; exit 1; }
  echo "== remove of memo 1" >&2
  paired RemoveFirstMemo "$rewrite_runs" restore_copy copy_sync remove_command
  restore_copy
} >"$figures" || exit 1

echo "== the screen's own removals (zimvel_bench_file_writes)" >&2
screen_figures="$work/screen.tsv"
screen_options=()
((quick)) && screen_options=(--quick)
"$bin/zimvel_bench_file_writes" "${screen_options[@]}" \
  --figures="$screen_figures" --benchmark_filter='^Remove(First|Last)Memo' >&2 || exit 1
screen_first="$(awk -F'\t' '$1 == "RemoveFirstMemo" { print $3 }' "$screen_figures")"
screen_last="$(awk -F'\t' '$1 == "RemoveLastMemo" { print $3 }' "$screen_figures")"

# --- Report -------------------------------------------------------------------------------
echo "## The commands that change the data file"
echo
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC'), $memos memos ($(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1e6 }') MB)," \
  "data files on $(df -T "$work" | awk 'NR == 2 { print $2 }'); medians of $add_runs runs (add)" \
  "and $rewrite_runs (edit, remove), each beside its limit in turns.$( ((quick)) && echo ' Quick form: nothing judged.')"
echo
echo "| command | measured | limit, same run | ratio | target | result |"
echo "|---|---|---|---|---|---|"
awk -F'\t' -v quick="$quick" -v first="$screen_first" -v last="$screen_last" '
  function ms(s) { return sprintf("%.1f ms", s * 1e3) }
  function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
  {
    lim = $2 + 0; real = $3 + 0; ratio = $4 + 0
    if ($1 == "AddHundredLines") {
      printf "| `zimvel add` of a memo of 100 lines | %s | one write() and one fsync() of the same bytes (`dd oflag=append conv=fsync`): %s | %.2f× | ≤ 1.5× | %s |\n",
             ms(real), ms(lim), ratio, verdict(ratio <= 1.5)
    } else if ($1 == "AddHundredLinesHonest") {
      printf "| the same add | %s | its honest floor, a bare read() of the file and then that dd: %s | %.2f× | report | reported |\n",
             ms(real), ms(lim), ratio
    } else if ($1 == "EditLastMemo") {
      printf "| `zimvel edit` of the last memo (the editor: sh and sed) | %s | `cp` then `sync FILE`: %s | %.2f× | report | reported |\n",
             ms(real), ms(lim), ratio
      printf "| the same edit | %s | the screen'"'"'s removal of the last memo, same run: %s | %.2f× | report | reported |\n",
             ms(real), ms(last), real / last
    } else if ($1 == "RemoveFirstMemo") {
      printf "| `zimvel remove 1` | %s | `cp` then `sync FILE`: %s | %.2f× | report | reported |\n",
             ms(real), ms(lim), ratio
      printf "| the same removal | %s | the screen'"'"'s removal of memo 1, same run: %s | %.2f× | report | reported |\n",
             ms(real), ms(first), real / first
    }
  }' "$figures"
echo
echo "figures (name, limit s, command s, ratio):"
cat "$figures"
printf 'ScreenRemoveFirstMemo\t-\t%s\t-\nScreenRemoveLastMemo\t-\t%s\t-\n' "$screen_first" "$screen_last"
