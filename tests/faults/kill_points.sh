#!/usr/bin/env bash
# Kill points: saves and a removal killed at the entry of each system call they make on the
# data file, the scratch file or the directory, one call per run (strace -e
# inject=CALL:signal=KILL:when=N, counting only those calls). After every kill the data file
# is byte for byte the old one (none, when there was none) or the new one, and so it is
# after the next program has put it back from an append's rollback record, when one is left
# (lib/cases.bash: cases_check_recovered); before that, `list` and `export` show the old memos
# or the new ones, never a part (cases_check_readers). The calls come from
# a run without injection; for each, N goes up until a run ends without the kill.
# Usage: kill_points.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
# shellcheck source=tests/faults/lib/cases.bash
source "$FAULTS_LIB/cases.bash"
faults_init "${1-}"

# The names of the traced calls in a trace, in the order they first come.
calls_in() { awk '$2 ~ /^[a-z0-9_]+\(/ { sub(/\(.*/, "", $2); if (!seen[$2]++) print $2 }' "$1"; }

# The call the kill stopped, as the trace shows it.
killed_call() { grep -B1 'killed by SIGKILL' "$FAULTS_TRACE" | head -1 | cut -c1-150; }

total_runs=0
total_kills=0
summary=()
for case_name in "${CASES[@]}"; do
  cases_setup "$case_name"

  # The reference run: which calls the change makes, and that it ends with the new file.
  faults_start_traced
  cases_flow "$case_name"
  flow=$?
  faults_end
  check_eq "$case_name without injection: the program goes all the way" 0 "$flow"
  check_eq "$case_name without injection: and ends normally" 0 "$E2E_STATUS"
  cases_check_file "$case_name without injection" "$case_name" new
  mapfile -t calls < <(calls_in "$FAULTS_TRACE")
  ((${#calls[@]} > 0)) || e2e_bail "$case_name: the trace names no call"

  runs=1
  kills=0
  for call in "${calls[@]}"; do
    for ((n = 1; ; n++)); do
      faults_start_traced -e "inject=$call:signal=KILL:when=$n"
      cases_flow "$case_name"
      flow=$?
      faults_end
      runs=$((runs + 1))
      if ! faults_fired; then
        # Past the last such call: the change went through.
        check_eq "$case_name, $call #$n is never made: the program goes all the way" 0 "$flow"
        cases_check_file "$case_name, $call #$n is never made" "$case_name" new
        break
      fi
      kills=$((kills + 1))
      check_eq "$case_name, killed at $call #$n: by SIGKILL" 137 "$E2E_STATUS"
      cases_check_file "$case_name, killed at $call #$n" "$case_name" either ||
        echo "#   killed at: $(killed_call)"
      cases_check_readers "$case_name, killed at $call #$n" "$case_name"
      cases_check_recovered "$case_name, killed at $call #$n" "$case_name" either
      # A guard against a loop that never ends, far above what any of these changes makes.
      ((n < 200)) || e2e_bail "$case_name: $call is made more than 200 times"
    done
  done
  summary+=("$(printf '%-19s %4d runs %4d kills   %s' "$case_name" "$runs" "$kills" "${calls[*]}")")
  total_runs=$((total_runs + runs))
  total_kills=$((total_kills + kills))
done

echo "# kill points (case, runs, kills, the calls killed at):"
printf '#   %s\n' "${summary[@]}"
echo "# in all: $total_runs runs, $total_kills kills"
e2e_finish
