#!/usr/bin/env bash
# zimvel merge beside git merge-file (zimvel_bench_merge), its section added to the results.
#
#   bench/merge.sh BUILD-DIR RESULTS-FILE [--quick]
#
# Builds zimvel and the probe in BUILD-DIR (run.sh's Release tree), runs the probe on 10,000
# and 100,000 memos (1,000 and 10,000 with --quick) and appends a table to RESULTS-FILE.
# Target: the merge of 100,000 memos in at most 1.5 times git merge-file's wall time.
set -uo pipefail
build="$1" results="$2" quick="${3-}"
ninja -C "$build" ${ZIMVEL_JOBS:+-j "$ZIMVEL_JOBS"} zimvel zimvel_bench_merge >&2 || exit 1
if [[ "$quick" == --quick ]]; then sizes=1000,10000 runs=3; else sizes=10000,100000 runs=15; fi
echo "== zimvel merge beside git merge-file" >&2
table="$("$build/bin/zimvel_bench_merge" "$build/bin/zimvel" --runs="$runs" --memos="$sizes")" ||
  exit 1
echo "$table" >&2
{
  echo
  echo "## The merge beside git merge-file"
  echo
  echo "\`zimvel merge BASE OURS THEIRS\` and \`git merge-file OURS BASE THEIRS\` on the same three"
  echo "files, each a process, alternating, medians of $runs runs: both sides changed 100 memos of"
  echo "the base (edited, removed, added) far apart, so both merge cleanly and alike (checked)."
  echo "Processor time is user + system; the merge's wall time includes its fsyncs."
  echo
  echo "| memos | git merge-file wall / cpu | zimvel merge wall / cpu | ratio (wall) | target | peak RSS zimvel / git |"
  echo "|---|---|---|---|---|---|"
  echo "$table" | awk -F'\t' -v quick="$([[ "$quick" == --quick ]] && echo 1 || echo 0)" '
    $1 == "merge" {
      goal = $2 >= 100000 ? "≤ 1.50×" : "report"
      result = quick ? "not judged" : ($2 < 100000 ? "reported" : ($7 <= 1.5 ? "pass" : "miss"))
      printf "| %d | %.1f / %.1f ms | %.1f / %.1f ms | %.2f× | %s %s | %.1f / %.1f MiB |\n",
             $2, $3 * 1e3, $4 * 1e3, $5 * 1e3, $6 * 1e3, $7, goal, result, $8 / 1024, $9 / 1024
    }'
} >>"$results"
