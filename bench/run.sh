#!/usr/bin/env bash
# Builds Zimvel for speed (Release, in build-bench/), runs every benchmark beside its physical
# limit and the measurements of the real program in a terminal, and writes bench/RESULTS.md.
#
#   bench/run.sh            the full run: a 200 MB data file of 2 million memos, the growth from
#                           20 thousand and 200 thousand, and the comparison with two peers
#                           (bench/peers.sh, which installs them into build-peers/): about
#                           fifteen minutes
#   bench/run.sh --quick    small files and few repetitions, for CI: it shows the benchmarks
#                           still run, judges no time, and writes build-bench/RESULTS.quick.md
#
# Exits non-zero only when something could not be built or measured.
set -uo pipefail
export LC_ALL=C.UTF-8

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
quick=0
case "${1-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bench/run.sh [--quick]" >&2; exit 2 ;;
esac

if ((quick)); then
  results="$build/RESULTS.quick.md" idle_seconds=3 runs=5 memos=20000 quick_flag=--quick
else
  results="$repo/bench/RESULTS.md" idle_seconds=30 runs=25 memos=2000000 quick_flag=
fi

# --- Build ----------------------------------------------------------------------------------
mkdir -p "$build"
log="$build/run.log"
: >"$log"
programs=(zimvel zimvel_bench_console zimvel_bench_file_passes zimvel_bench_file_writes
          zimvel_bench_terminal zimvel_bench_commands zimvel_bench_bare_read)
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >>"$log" 2>&1 &&
       ninja -C "$build" ${ZIMVEL_JOBS:+-j "$ZIMVEL_JOBS"} "${programs[@]}" >>"$log" 2>&1; }; then
  cat "$log" >&2
  echo "bench/run.sh: the build failed (log: $log)" >&2
  exit 1
fi
bin="$build/bin"

# --- Measure --------------------------------------------------------------------------------
work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-bench-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
for program in console file_passes file_writes; do
  echo "== zimvel_bench_$program" >&2
  if ! "$bin/zimvel_bench_$program" $quick_flag --figures="$work/$program.tsv" >&2; then
    echo "bench/run.sh: zimvel_bench_$program failed" >&2
    failed=1
  fi
done
echo "== idle on the main menu for $idle_seconds s" >&2
bash "$repo/bench/idle_cpu.sh" "$idle_seconds" "$bin/zimvel" >"$work/idle.txt" || failed=1
cat "$work/idle.txt" >&2
echo "== the real program in a terminal of its own" >&2
"$bin/zimvel_bench_terminal" "$bin/zimvel" --runs="$runs" --memos="$memos" >"$work/terminal.tsv" ||
  failed=1
cat "$work/terminal.tsv" >&2
echo "== the commands from the shell" >&2
"$bin/zimvel_bench_commands" "$bin/zimvel" "$bin/zimvel_bench_bare_read" --runs="$runs" \
  --memos="$memos" >"$work/commands.tsv" || failed=1
cat "$work/commands.tsv" >&2
if ((!quick)); then
  # The growth: the passes and the screens' memory on files of 20 thousand and 200 thousand
  # memos beside the 2 million above.
  for size in 20000 200000; do
    echo "== the passes and memory on $size memos" >&2
    "$bin/zimvel_bench_file_passes" --memos="$size" --figures="$work/passes_$size.tsv" >&2 ||
      failed=1
    "$bin/zimvel_bench_terminal" "$bin/zimvel" --memory-only --memos="$size" \
      >"$work/terminal_$size.tsv" || failed=1
  done
  echo "== the peers (bench/peers.sh)" >&2
  bash "$repo/bench/peers.sh" "$bin/zimvel" "$bin/zimvel_bench_terminal" >"$work/peers.tsv" ||
    failed=1
  cat "$work/peers.tsv" >&2
fi
((failed)) && { echo "bench/run.sh: some measurements did not run" >&2; exit 1; }
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- Report ---------------------------------------------------------------------------------
cat "$work"/{console,file_passes,file_writes}.tsv >"$work/figures.tsv"
idle_cpu="$(sed -n 's/^processor: \([0-9.]*\)% of one core.*/\1/p' "$work/idle.txt")"
idle_bytes="$(sed -n 's/^reaching the terminal: \([0-9.]*\) bytes\/s/\1/p' "$work/idle.txt")"
term_value() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' "$work/terminal.tsv"; }
data_mb="$(term_value data_file)"

{
  echo "# Benchmarks"
  echo
  if ((quick)); then
    echo "The quick form (small files, few repetitions): it shows the benchmarks run; its times"
    echo "are not the figures and nothing is judged."
    echo
  fi
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) processors," \
       "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
       "Linux $(uname -r), $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)" \
       "of memory; data files on $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }')."
  echo "The load average (1, 5 and 15 minutes) of the shared machine: $load_before when the"
  echo "measurements began, $load_after when they ended."
  echo
  echo "Reproduce with \`bench/run.sh\` (builds Release in build-bench/; about fifteen minutes, the"
  echo "peers' installation and their import of 10,000 notes the longest part)."
  echo "What the first run missed, and what changed: bench/NOTES.md."
  echo
  echo "## The hot paths beside their physical limits"
  echo
  echo "Each figure and its limit are timed alternately in the same run; the medians are shown."
  echo "The data file holds $memos memos ($data_mb MB), read from a warm page cache."
  echo
  echo "| figure | measured | physical limit, same run | ratio | target | result |"
  echo "|---|---|---|---|---|---|"
  awk -F'\t' -v quick="$quick" '
    function shown(s) {
      if (s >= 1e-3) return sprintf("%.1f ms", s * 1e3)
      if (s >= 1e-6) return sprintf("%.1f µs", s * 1e6)
      return sprintf("%.2f ns", s * 1e9)
    }
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    BEGIN {
      what["SearchLastMemo"] = "memo screen: the search for the last memo"
      limit["SearchLastMemo"] = "a bare read() into a page-aligned buffer, the best of 128 KiB to 1 MiB"
      target["SearchLastMemo"] = 1.5
      what["MemoListPass"] = "memo list: F1 until the first title shows (the counting pass)"
      limit["MemoListPass"] = "the same bare read"
      target["MemoListPass"] = 1.5
      what["SearchLastMemoOnThreads"] = "the same search (it counts on three threads)"
      limit["SearchLastMemoOnThreads"] = "a bare pread() in 256 KiB pieces on three threads"
      target["SearchLastMemoOnThreads"] = 1.5
      what["MemoListPassOnThreads"] = "the same pass of the memo list"
      limit["MemoListPassOnThreads"] = "the same bare pread() on three threads"
      target["MemoListPassOnThreads"] = 1.5
      what["RemoveFirstMemo"] = "removing memo 1: copy (long clean spans by copy_file_range()), sync, rename, folder sync"
      limit["RemoveFirstMemo"] = "the better of cp then fsync of the copy and a copy_file_range() loop then fsync"
      target["RemoveFirstMemo"] = 1.05
      what["RemoveLastMemo"] = "removing the last memo: the same"
      limit["RemoveLastMemo"] = "the same better copy"
      target["RemoveLastMemo"] = 1.05
      what["SaveHundredLines"] = "saving a memo of 100 lines"
      limit["SaveHundredLines"] = "its honest floor: one bare read() of the file, then a synced record, one write() and fsync, the record removed"
      target["SaveHundredLines"] = 1.1
      what["SaveHundredLinesOnThreads"] = "the same save (it looks for a Ctrl-Z on up to eight threads)"
      limit["SaveHundredLinesOnThreads"] = "the floor of a look on threads: a bare pread() in 64 KiB pieces on as many threads, then the same synced record, write(), fsync and removal"
      target["SaveHundredLinesOnThreads"] = 1.1
      what["SaveHundredLinesOldFloor"] = "the same save"
      limit["SaveHundredLinesOldFloor"] = "the old floor, before the completion and the record: one write() and one fsync"
      target["SaveHundredLinesOldFloor"] = 1.1
      what["TrapCheckNothingDue"] = "a trap check with nothing due"
      limit["TrapCheckNothingDue"] = "an empty loop"
      what["WriteFullScreen"] = "a full 80 x 25 screen written into the console model"
      limit["WriteFullScreen"] = "memcpy of 4,000 bytes"
    }
    {
      name = $1; lim = $2 + 0; real = $3 + 0; ratio = $4 + 0
      if (name == "TrapCheckNothingDue") {
        goal = "a few ns: one load and a branch"; result = verdict(real < 5e-9)
      } else if (name == "WriteFullScreen") {
        goal = "report"; result = "reported"
      } else {
        goal = sprintf("≤ %.2f×", target[name]); result = verdict(ratio <= target[name])
      }
      printf "| %s | %s | %s: %s | %.2f× | %s | %s |\n", what[name], shown(real), limit[name],
             shown(lim), ratio, goal, result
    }' "$work/figures.tsv"
  awk -v quick="$quick" -v first="$(term_value first_pass_median)" \
      -v later="$(term_value later_pass_median)" -v lim="$(term_value pass_limit_median)" '
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    BEGIN {
      printf "| memo list: F1 until the first title shows, the first pass of a program started afresh (in a terminal) | %.1f ms | a bare read() as above, in the probe, alternating with each start: %.1f ms | %.2f× | ≤ 1.50× | %s |\n",
             first, lim, first / lim, verdict(first / lim <= 1.5)
      printf "| the same, a later F1 in that program | %.1f ms | the same bare read: %.1f ms | %.2f× | ≤ 1.50× | %s |\n",
             later, lim, later / lim, verdict(later / lim <= 1.5)
    }'
  echo
  echo "## The real program in a terminal"
  echo
  echo "The release binary at 80 x 25 (TERM=xterm-256color): idle in tmux, read from"
  echo "/proc/PID/schedstat and the pane's output; keys, start-up and memory on a pseudo-terminal"
  echo "of the benchmark's own, from the moment of the press (or fork) to the moment the text"
  echo "arrives, and from /proc/PID/status."
  echo
  echo "| figure | measured | target | result |"
  echo "|---|---|---|---|"
  awk -v quick="$quick" -v cpu="$idle_cpu" -v bytes="$idle_bytes" -v s="$idle_seconds" \
      -v f3="$(term_value f3_median)" -v f3max="$(term_value f3_max)" \
      -v up="$(term_value start_up_median)" -v upmax="$(term_value start_up_max)" \
      -v runs="$runs" -v view="$(term_value view_peak)" -v list="$(term_value list_peak)" \
      -v menu="$(term_value menu_rss)" -v memos="$memos" \
      -v remove="$(term_value remove_peak)" -v save="$(term_value save_peak)" '
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    function row(what, measured, target, result) {
      printf "| %s | %s | %s | %s |\n", what, measured, target, result
    }
    BEGIN {
      row(sprintf("processor time idle on the main menu (%d s)", s),
          sprintf("%.4f %% of one core", cpu), "< 0.5 %", verdict(cpu < 0.5))
      row("bytes sent to the terminal idle on the main menu", sprintf("%.1f bytes/s", bytes),
          "< 100 bytes/s", verdict(bytes < 100))
      row(sprintf("F3 on the main menu to the composing screen drawn, median of %d", runs),
          sprintf("%.2f ms (slowest %.2f)", f3, f3max), "< 30 ms", verdict(f3 < 30))
      row(sprintf("start-up to the main menu drawn, median of %d", runs),
          sprintf("%.2f ms (slowest %.2f)", up, upmax), "< 20 ms", verdict(up < 20))
      row(sprintf("peak memory viewing the last of %d memos (VmHWM from the prompt on)", memos),
          sprintf("%.1f MiB", view / 1024), "≤ main menu + 2 MiB", verdict(view - menu <= 2048))
      row(sprintf("peak memory of the memo list over %d memos (VmHWM at its prompt)", memos),
          sprintf("%.1f MiB", list / 1024), "≤ main menu + 2 MiB", verdict(list - menu <= 2048))
      row(sprintf("peak memory removing the last of %d memos (VmHWM until it is reported)", memos),
          sprintf("%.1f MiB", remove / 1024), "≤ main menu + 2 MiB", verdict(remove - menu <= 2048))
      row(sprintf("peak memory composing and saving a memo on that file (VmHWM until it is saved)"),
          sprintf("%.1f MiB", save / 1024), "≤ main menu + 2 MiB", verdict(save - menu <= 2048))
      row("memory on the main menu (VmRSS)", sprintf("%.1f MiB", menu / 1024), "report",
          "reported")
    }'
  echo
  awk -v list="$(term_value list_peak)" -v menu="$(term_value menu_rss)" -v memos="$memos" '
    BEGIN {
      printf "The memo list counts the memos in its pass and reads each title as it shows it, so\n"
      printf "it holds one title whatever the file: its peak is %.1f MiB over the main menu here.\n",
             (list - menu) / 1024
      printf "The save looks at every byte of the file first, on up to eight threads in 64 KiB pieces\n"
      printf "(for a Ctrl-Z that would hide the memo; how the last memo ends it reads from the last\n"
      printf "lines), and writes a synced rollback record around its append, so its floor is that\n"
      printf "read, the record and the append with their syncs, not one write() and one fsync; the\n"
      printf "limits above are that honest floor, with the read on one thread and on as many.\n"
    }'
  echo
  echo "## The commands from the shell"
  echo
  echo "The release binary run as a child process with its output to /dev/null (LC_ALL=C.UTF-8),"
  echo "each beside its limit run the same way, the two alternating; medians of $runs runs each."
  echo "The bare read is a program that read()s the whole file into a page-aligned 1 MiB buffer"
  echo "and does nothing with it. Peak memory is the command's largest resident set (/usr/bin/time -f %M)."
  echo "Before every timed run of a command or a limit the dirty pages of the one before are"
  echo "written out (sync, untimed), so no fsync pays for another's bytes; an append, the"
  echo "command's or the limit's \`dd\`, is cut off again afterwards (untimed), so every add"
  echo "finds the same file. The add looks at the whole file before it appends (for a Ctrl-Z that"
  echo "would hide the memo; on up to eight threads, as the save), so its honest floor is a bare read"
  echo "and then the append. \`list\` and \`export\` read and format the memos in 64 KiB pieces on"
  echo "up to eight worker threads (one fewer than the processors the process may use), written"
  echo "out in order by the command's own thread. \`edit\`"
  echo "runs its \`EDITOR\` (sh adding a line), so its figure includes a /bin/sh start and a pass"
  echo "to the last memo; \`edit\` and \`remove\` rewrite the file as the memo screen's removal"
  echo "does, whose figure from this run (the table above) stands beside theirs."
  echo "What the misses would take: bench/NOTES.md."
  echo
  echo "| command | measured | limit, same run | ratio | target | result | peak memory | target | result |"
  echo "|---|---|---|---|---|---|---|---|---|"
  awk -F'\t' -v quick="$quick" -v menu="$(term_value menu_rss)" '
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    BEGIN {
      what["ListEveryMemo"] = "`zimvel list`"
      limit["ListEveryMemo"] = "bare page-aligned read()"
      target["ListEveryMemo"] = 1.5
      what["FindInOneMemo"] = "`zimvel find` of a text in one memo"
      limit["FindInOneMemo"] = "`LC_ALL=C grep -c -F` of the same text"
      target["FindInOneMemo"] = 1.5
      what["ExportJson"] = "`zimvel export` (JSON)"
      limit["ExportJson"] = "bare page-aligned read()"
      target["ExportJson"] = 3
      what["AddHundredLines"] = "`zimvel add` of a memo of 100 lines"
      limit["AddHundredLines"] = "`dd` appending its bytes to the data file in one write() and one fsync"
      target["AddHundredLines"] = 1.5
      what["AddHundredLinesHonest"] = "the same add"
      limit["AddHundredLinesHonest"] = "its honest floor: a bare read() of the file, then that `dd`"
      what["ImportTenThousand"] = "`zimvel import` of 10,000 memos (JSON)"
      limit["ImportTenThousand"] = "the same floor for their bytes: a bare read() of the file, then one `dd`"
      what["EditLastMemo"] = "`zimvel edit` of the last memo (an editor adding a line)"
      limit["EditLastMemo"] = "`cp` of the file and `sync` of the copy, the removal'"'"'s floor"
      target["EditLastMemo"] = 1.05
      what["RemoveFirstMemo"] = "`zimvel remove 1`"
      limit["RemoveFirstMemo"] = "the same `cp` and `sync`"
      target["RemoveFirstMemo"] = 1.05
      # Beside the screen'"'"'s own removal in this run (zimvel_bench_file_writes, above).
      screen["EditLastMemo"] = "RemoveLastMemo"
      screen_what["EditLastMemo"] = "the memo screen'"'"'s removal of the last memo (above)"
      screen["RemoveFirstMemo"] = "RemoveFirstMemo"
      screen_what["RemoveFirstMemo"] = "the memo screen'"'"'s removal of memo 1 (above)"
    }
    FILENAME == writes_file { removal[$1] = $3; next }
    $1 in what {
      lim = $2 * 1000; real = $3 * 1000; ratio = $4 + 0; peak = $5 / 1024
      if ($1 in target) {
        goal = sprintf("≤ %.2f×", target[$1]); result = verdict(ratio <= target[$1])
      } else {
        goal = "report"; result = "reported"
      }
      printf "| %s | %.1f ms | %s: %.1f ms | %.2f× | %s | %s | %.1f MiB | ≤ main menu + 2 MiB | %s |\n",
             what[$1], real, limit[$1], lim, ratio, goal, result, peak, verdict($5 - menu <= 2048)
      if ($1 in screen) {
        s = removal[screen[$1]] * 1000
        printf "| the same | %.1f ms | %s: %.1f ms | %.2f× | report | reported | | | |\n",
               real, screen_what[$1], s, real / s
      }
    }' writes_file="$work/file_writes.tsv" "$work/file_writes.tsv" "$work/commands.tsv"
  echo
  echo "The main menu, which each command's peak is judged against, holds $(awk -v m="$(term_value menu_rss)" 'BEGIN { printf "%.1f MiB", m / 1024 }') (VmRSS)."
  if ((!quick)); then
    echo
    echo "## Growth: 20 thousand, 200 thousand and 2 million memos"
    echo
    echo "The same passes and screens on files of each size, in the same run (the passes' ratio to"
    echo "the bare read on one thread in brackets). The time grows no faster than the file: at 20"
    echo "thousand memos a fixed cost, the screen's own setup, is most of it, and from 2 MiB on the"
    echo "count runs on three threads. The peak memory of the memo list and the memo screen stays"
    awk -F'\t' '$1 == "menu_rss" { menu[FILENAME] = $2 }
      $1 == "list_peak" || $1 == "view_peak" { if ($2 > peak[FILENAME]) peak[FILENAME] = $2 }
      END { for (f in menu) if (peak[f] - menu[f] > over) over = peak[f] - menu[f]
            printf "within %.1f MiB of the main menu whatever the file'"'"'s size.\n", over / 1024 }' \
      "$work"/terminal_20000.tsv "$work"/terminal_200000.tsv "$work/terminal.tsv"
    echo
    echo "| memos | data file | search for the last memo | memo list's pass | bare read | list's peak | memo screen's peak | main menu |"
    echo "|---|---|---|---|---|---|---|---|"
    for size in 20000 200000 "$memos"; do
      if [[ "$size" == "$memos" ]]; then
        passes="$work/file_passes.tsv" terminal="$work/terminal.tsv"
      else
        passes="$work/passes_$size.tsv" terminal="$work/terminal_$size.tsv"
      fi
      awk -F'\t' -v size="$size" '
        FILENAME == passes_file { lim[$1] = $2; real[$1] = $3; ratio[$1] = $4; next }
        { t[$1] = $2 }
        END {
          printf "| %d | %.2f MB | %.2f ms (%.2f×) | %.2f ms (%.2f×) | %.2f ms | %.1f MiB | %.1f MiB | %.1f MiB |\n",
                 size, t["data_file"], real["SearchLastMemo"] * 1e3, ratio["SearchLastMemo"],
                 real["MemoListPass"] * 1e3, ratio["MemoListPass"], lim["SearchLastMemo"] * 1e3,
                 t["list_peak"] / 1024, t["view_peak"] / 1024, t["menu_rss"] / 1024
        }' passes_file="$passes" "$passes" "$terminal"
    done
    echo
    echo "## Beside two peers"
    echo
    echo "\`bench/peers.sh\` installs the Joplin terminal client (npm \`joplin\`, 3.5.1: the newest"
    echo "release asks for a version of @joplin/utils the registry does not hold) and Debian's"
    echo "\`note\` (with libyaml-perl) into build-peers/, and measures the three on the same"
    echo "10,000 memos (\"Memo N\" and one line), medians of 5 runs, process start to exit."
    echo "These peers do a different job in detail: Joplin keeps notebooks in a database and"
    echo "synchronises them, note keeps a database of notes with topics; neither has an 80 x 25"
    echo "screen of function keys or a plain-text data file. What compares is what a user of any"
    echo "of them meets: how long a command takes to start and end, listing the memos, adding"
    echo "them, and the memory that takes. Each of the three adds one memo with a command of its"
    echo "own (Zimvel \`add\` and note \`-\` fed by printf through a pipe in sh, Joplin \`mknote\`),"
    echo "median of 10 on the full store, and adds many with an import of all 10,000 at once into"
    echo "an empty store (Zimvel \`import\` of the JSON its export writes, median of 5; note \`-I\`"
    echo "of a YAML dump and Joplin \`import --format md\` of a folder of Markdown files, one run"
    echo "each, as they take minutes): those rows compare. The last rows are Zimvel's composing"
    echo "screen, one memo at a time in a running program (F3 to the saved notice), which has no"
    echo "counterpart in the peers."
    echo
    echo "| figure | Zimvel | note | Joplin |"
    echo "|---|---|---|---|"
    awk -F'\t' '
      { v[$1 "," $2] = $3 }
      $2 == "install_failed" { failed[$1] = $3 }
      function cell(peer, key, unit, scale,   x) {
        if (peer in failed) return "not installed"
        x = v[peer "," key]
        if (x == "") return "-"
        if (unit == "s" && x < 1000) return sprintf("%.1f ms", x)
        return sprintf("%.1f %s", x / scale, unit)
      }
      # A row of the three, or of Zimvel alone.
      function peers(figure, key, unit, scale) {
        printf "| %s | %s | %s | %s |\n", figure, cell("zimvel", key, unit, scale),
               cell("note", key, unit, scale), cell("joplin", key, unit, scale)
      }
      function alone(figure, key, unit, scale) {
        printf "| Zimvel alone: %s | %s | | |\n", figure, cell("zimvel", key, unit, scale)
      }
      END {
        peers("start and end: `--version`, `-v`, `version`", "start_ms", "ms", 1)
        peers("list 10,000 memos: `list`, `-l -r`, `ls -n`", "list_ms", "ms", 1)
        peers("peak memory listing them", "list_peak", "MiB", 1024)
        peers("add one memo to the 10,000, one command: `add`, `-`, `mknote`", "add_one_ms", "ms", 1)
        peers("peak memory adding one", "add_one_peak", "MiB", 1024)
        peers("add many: import all 10,000 at once, `import`, `-I`, `import --format md`",
              "import_all_ms", "s", 1000)
        peers("peak memory importing them", "import_all_peak", "MiB", 1024)
        alone("one memo added in its running composing screen, median of 1,000",
              "screen_add_median", "ms", 1)
        alone("the last 1,000 of the 10,000 added there one at a time, in all",
              "screen_add_total", "s", 1000)
        alone("peak memory of the screen adding them", "screen_add_peak", "MiB", 1024)
        for (p in failed) printf "\n%s could not be installed: %s\n", p, failed[p]
      }' "$work/peers.tsv"
  fi
} >"$results"
bash "$repo/bench/merge.sh" "$build" "$results" $quick_flag || exit 1

echo "== wrote $results" >&2
cat "$results"
