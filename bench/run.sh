#!/usr/bin/env bash
# Builds Zimvel for speed (Release, in build-bench/, without the tests), runs every figure of
# the real program as a process beside its floor on one thread, measured in the same run, and
# writes bench/RESULTS.md. Which floor each row uses, and why it is one: bench/NOTES.md.
#
#   bench/run.sh            the full run: data files of 10 thousand, 100 thousand and 2 million
#                           memos, the idle program, and the comparison with two peers
#                           (bench/peers.sh, which installs them into build-peers/)
#   bench/run.sh --quick    one file of 10 thousand memos and few repetitions, for CI: it shows
#                           that every measurement runs, judges no time, and writes
#                           build-bench/RESULTS.quick.md
#
# Exits non-zero, saying which, when something could not be built or measured.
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
  results="$build/RESULTS.quick.md" idle_seconds=3 runs=3 sizes=(10000) quick_flag=--quick
else
  results="$repo/bench/RESULTS.md" idle_seconds=30 runs=15 sizes=(10000 100000 2000000)
  quick_flag=
fi

# --- Build ----------------------------------------------------------------------------------
mkdir -p "$build"
log="$build/run.log"
: >"$log"
programs=(zimvel zimvel_bench_console zimvel_bench_floor zimvel_bench_launch
          zimvel_bench_commands zimvel_bench_terminal)
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMVEL_TESTS=OFF \
         -DZIMVEL_BENCH=ON >>"$log" 2>&1 &&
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
failures=()
step() {  # step NAME OUTPUT COMMAND...: runs it, its output to OUTPUT, and notes a failure
  local name="$1" out="$2"
  shift 2
  echo "== $name" >&2
  if ! "$@" >"$out"; then
    failures+=("$name")
  fi
  cat "$out" >&2
}
floors=(--launcher="$bin/zimvel_bench_launch" --floor="$bin/zimvel_bench_floor")
step "the console's hot paths" "$work/console.out" \
  "$bin/zimvel_bench_console" $quick_flag --figures="$work/console.tsv"
step "idle on the main menu for $idle_seconds s" "$work/idle.txt" \
  bash "$repo/bench/idle_cpu.sh" "$idle_seconds" "$bin/zimvel"
step "start-up and a key in a terminal" "$work/start_up.tsv" \
  "$bin/zimvel_bench_terminal" "$bin/zimvel" --start-up --runs=$((runs > 10 ? 25 : runs))
for size in "${sizes[@]}"; do
  small=()
  ((size <= 10000)) && small=(--small)
  step "the commands on $size memos" "$work/commands_$size.tsv" \
    "$bin/zimvel_bench_commands" "$bin/zimvel" "${floors[@]}" --runs="$runs" --memos="$size" \
    "${small[@]}"
  step "the screens on $size memos" "$work/screens_$size.tsv" \
    "$bin/zimvel_bench_terminal" "$bin/zimvel" "${floors[@]}" --runs="$runs" --memos="$size"
done
if ((!quick)); then
  step "the peers (bench/peers.sh)" "$work/peers.tsv" \
    bash "$repo/bench/peers.sh" "$bin/zimvel" "$bin/zimvel_bench_terminal"
fi
# Every row each step should have printed, so that a row lost is a failure too.
for size in "${sizes[@]}"; do
  want=(ListEveryMemo ListIntoPipe ExportJson ExportIntoPipe ShowLastMemo FindInLastMemo
        FindInEveryMemo AddHundredLines RemoveFirstMemo RemoveLastMemo EditFirstMemo EditLastMemo
        ScreenFirstTitle ScreenSearchLast ScreenSaveHundred ScreenRemoveFirst ScreenRemoveLast)
  ((size <= 10000)) && want+=(CatVersion CatList CatExport CatShowLast CatFindLast)
  for row in "${want[@]}"; do
    if ! awk -F'\t' -v row="$row" 'NF == 9 && $1 == row { found = 1 } END { exit !found }' \
           "$work/commands_$size.tsv" "$work/screens_$size.tsv" 2>/dev/null; then
      failures+=("the row $row on $size memos")
    fi
  done
done
if ((${#failures[@]})); then
  printf 'bench/run.sh: could not measure: %s\n' "${failures[@]}" >&2
  exit 1
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- Report ---------------------------------------------------------------------------------
idle_cpu="$(sed -n 's/^processor: \([0-9.]*\)% of one core.*/\1/p' "$work/idle.txt")"
idle_bytes="$(sed -n 's/^reaching the terminal: \([0-9.]*\) bytes\/s/\1/p' "$work/idle.txt")"
start_value() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' "$work/start_up.tsv"; }

{
  echo "# Benchmarks"
  echo
  if ((quick)); then
    echo "The quick form (one small file, few repetitions): it shows that every measurement"
    echo "runs; its times are not the figures and nothing is judged."
    echo
  fi
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) processors," \
       "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
       "Linux $(uname -r), $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)" \
       "of memory; data files on $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }')."
  echo "The load average (1, 5 and 15 minutes) of the shared machine: $load_before when the"
  echo "measurements began, $load_after when they ended."
  echo
  echo "Reproduce with \`bench/run.sh\` (builds Release in build-bench/ without the tests)."
  echo "Which floor each row uses and why it is a floor, and what changed: bench/NOTES.md."
  echo
  echo "## The program beside its floors, one thread, as processes"
  echo
  echo "Every row is the real release binary run as a user runs it, beside its floor run as a"
  echo "process in the same run, the two alternating, medians of $runs runs each (after one"
  echo "untimed run of each). A command runs from the shell (fork, exec, wait4 in"
  echo "\`zimvel_bench_launch\`): its wall time includes its start, its processor time (user and"
  echo "system, every thread) and peak memory (maxrss) are its own. A screen row is a key press in"
  echo "the program running on a pseudo-terminal (80 x 25), from the press to the text drawn;"
  echo "its processor time is the process's CPU clock until it sleeps again, its peak VmHWM. The"
  echo "floor beside a key press is timed from its own main() on, as a press pays no start of a"
  echo "process. Output goes to /dev/null, to a file where it says so, or into a pipe read by"
  echo "\`cat\`. Every change row finds the same file: an append is cut off and a rewrite put"
  echo "back (a new file, never a link) between runs, untimed, and dirty pages are written out"
  echo "(sync) before each run."
  echo
  echo "Targets: each row's ratio to its floor, and its processor time ≤ 1.1× its wall time (one"
  echo "thread does the work); peak memory ≤ the main menu's + 2 MiB."
  awk -F'\t' -v quick="$quick" '
    function ms(s) { return sprintf("%.2f ms", s * 1e3) }
    function mib(k) { return sprintf("%.1f MiB", k / 1024) }
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    BEGIN {
      split("CatVersion CatList CatExport CatShowLast CatFindLast ScreenFirstTitle ScreenSearchLast ShowLastMemo FindInLastMemo FindInEveryMemo ListEveryMemo ListIntoPipe ExportJson ExportIntoPipe AddHundredLines ScreenSaveHundred RemoveFirstMemo RemoveLastMemo EditFirstMemo EditLastMemo ScreenRemoveFirst ScreenRemoveLast", order, " ")
      what["CatVersion"] = "`zimvel --version`"; limit["CatVersion"] = "`cat FILE`"
      what["CatList"] = "`zimvel list`"; limit["CatList"] = "`cat FILE`"
      what["CatExport"] = "`zimvel export`"; limit["CatExport"] = "`cat FILE`"
      what["CatShowLast"] = "`zimvel show` of the last memo"; limit["CatShowLast"] = "`cat FILE`"
      what["CatFindLast"] = "`zimvel find` of a text in the last memo"; limit["CatFindLast"] = "`cat FILE`"
      what["ScreenFirstTitle"] = "F1: the memo list until its first title shows"
      what["ScreenSearchLast"] = "the memo screen: the search for the last memo, until its title shows"
      what["ShowLastMemo"] = "`zimvel show` of the last memo"
      what["FindInLastMemo"] = "`zimvel find` of a text in the last memo, into a file"
      what["FindInEveryMemo"] = "`zimvel find` of a word in every memo, into a file"
      limit["FindInEveryMemo"] = "`LC_ALL=C grep -F -n` of the word, into a file"
      what["ListEveryMemo"] = "`zimvel list`"
      what["ListIntoPipe"] = "`zimvel list \\| cat`"
      what["ExportJson"] = "`zimvel export` (JSON)"
      what["ExportIntoPipe"] = "`zimvel export \\| cat`"
      what["AddHundredLines"] = "`zimvel add` of a memo of 100 lines"
      what["ScreenSaveHundred"] = "F4: saving a memo of 100 lines"
      what["RemoveFirstMemo"] = "`zimvel remove 1`"
      what["RemoveLastMemo"] = "`zimvel remove` of the last memo"
      what["EditFirstMemo"] = "`zimvel edit 1` (the editor adds a line)"
      what["EditLastMemo"] = "`zimvel edit` of the last memo"
      what["ScreenRemoveFirst"] = "F9: removing memo 1"
      what["ScreenRemoveLast"] = "F9: removing the last memo"
      for (i in order) {
        n = order[i]
        if (n ~ /^Cat/) target[n] = 1.5
        else if (n ~ /^(Screen(First|Search)|Show|Find)/) target[n] = 1.5
        else if (n ~ /^List/) target[n] = 2
        else if (n ~ /^Export/) target[n] = 3
        else if (n ~ /(Add|Save)/) target[n] = 1.2
        else target[n] = 1.1
        if (!(n in limit)) {
          if (n ~ /(Add|Save)/) limit[n] = "the save'"'"'s floor (`floor append`)"
          else if (n ~ /(Remove|Edit)/) limit[n] = "the rewrite'"'"'s floor (`floor copy`)"
          else if (n ~ /Pipe/) limit[n] = "read and count, writing as many bytes into the same pipe (`floor count --emit`)"
          else limit[n] = "read and count (`floor count`)"
        }
      }
    }
    $1 == "menu_rss" { menu[$2] = $3; next }
    NF == 9 { row[$2, $1] = $0; sizes[$2] = 1 }
    END {
      count = 0
      for (s in sizes) list[++count] = s + 0
      for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++)
        if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
      for (k = 1; k <= count; k++) {
        s = list[k]
        printf "\n### %d memos\n\n", s
        printf "The main menu holds %s (VmRSS).\n\n", mib(menu[s])
        print "| figure | wall | processor | peak | floor | floor wall | floor processor | ratio | target | result | processor ÷ wall ≤ 1.1 | peak ≤ menu + 2 MiB |"
        print "|---|---|---|---|---|---|---|---|---|---|---|---|"
        for (i = 1; i in order; i++) {
          n = order[i]
          if (!((s, n) in row)) continue
          split(row[s, n], f, "\t")
          ratio = f[9] + 0; cpu_ratio = f[6] > 0 ? f[7] / f[6] : 0
          printf "| %s | %s | %s | %s | %s | %s | %s | %.2f× | ≤ %.1f× | %s | %.2f %s | %s |\n",
                 what[n], ms(f[6]), ms(f[7]), mib(f[8]), limit[n], ms(f[3]), ms(f[4]),
                 ratio, target[n], verdict(ratio <= target[n]), cpu_ratio,
                 verdict(cpu_ratio <= 1.1), verdict(f[8] - menu[s] <= 2048)
        }
      }
    }' "$work"/screens_*.tsv "$work"/commands_*.tsv
  echo
  echo "## The console, in process"
  echo
  echo "| figure | measured | limit, same run | ratio | target | result |"
  echo "|---|---|---|---|---|---|"
  awk -F'\t' -v quick="$quick" '
    function shown(s) {
      if (s >= 1e-6) return sprintf("%.1f µs", s * 1e6)
      return sprintf("%.2f ns", s * 1e9)
    }
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    $1 == "TrapCheckNothingDue" {
      printf "| a trap check with nothing due | %s | an empty loop: %s | %.2f× | a few ns: one load and a branch | %s |\n",
             shown($3), shown($2), $4, verdict($3 < 5e-9)
    }
    $1 == "WriteFullScreen" {
      printf "| a full 80 x 25 screen written into the console model | %s | memcpy of 4,000 bytes: %s | %.2f× | report | reported |\n",
             shown($3), shown($2), $4
    }' "$work/console.tsv"
  echo
  echo "## The program in a terminal"
  echo
  echo "| figure | measured | target | result |"
  echo "|---|---|---|---|"
  awk -v quick="$quick" -v cpu="$idle_cpu" -v bytes="$idle_bytes" -v s="$idle_seconds" \
      -v f3="$(start_value f3_median)" -v f3max="$(start_value f3_max)" \
      -v up="$(start_value start_up_median)" -v upmax="$(start_value start_up_max)" \
      -v runs="$(start_value runs)" '
    function verdict(ok) { return quick ? "not judged" : (ok ? "pass" : "miss") }
    BEGIN {
      printf "| processor time idle on the main menu (%d s, tmux) | %.4f %% of one core | < 0.5 %% | %s |\n",
             s, cpu, verdict(cpu < 0.5)
      printf "| bytes sent to the terminal idle on the main menu | %.1f bytes/s | < 100 bytes/s | %s |\n",
             bytes, verdict(bytes < 100)
      printf "| F3 on the main menu to the composing screen drawn, median of %d | %.2f ms (slowest %.2f) | < 30 ms | %s |\n",
             runs, f3, f3max, verdict(f3 < 30)
      printf "| start-up to the main menu drawn, median of %d | %.2f ms (slowest %.2f) | < 20 ms | %s |\n",
             runs, up, upmax, verdict(up < 20)
    }'
  if ((!quick)); then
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
