#!/usr/bin/env bash
# Kill points of the commands from the shell: `add`, `import`, `edit` and `remove` killed at
# the entry of each system call they make on the data file, the scratch file, an append's
# rollback record or the directory, one call per run (strace -e
# inject=CALL:signal=KILL:when=N, counting only those calls; lib/commands.bash has the cases).
# After every kill the data file is byte for byte the old one (none, when there was none) or
# the new one, and so it is after the next program has put it back from a rollback record,
# when one is left; before that, `list` and `export` show the old memos or the new ones. An edit killed after its editor wrote the new text and before that text
# took the old one's place leaves the text in its temporary file. The calls come from a run
# without injection; for each, N goes up until a run ends without the kill.
# Usage: command_kill_points.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
# shellcheck source=tests/faults/lib/cases.bash
source "$FAULTS_LIB/cases.bash"
# shellcheck source=tests/faults/lib/commands.bash
source "$FAULTS_LIB/commands.bash"
faults_init "${1-}"

# The names of the traced calls of the program itself (the first process in the trace: not
# an editor it starts), in the order they first come.
calls_in() {
  awk 'NR == 1 { pid = $1 }
       $1 == pid && $2 ~ /^[a-z0-9_]+\(/ { sub(/\(.*/, "", $2); if (!seen[$2]++) print $2 }' "$1"
}

# The call the kill stopped, as the trace shows it.
killed_call() { grep -B1 'killed by SIGKILL' "$FAULTS_TRACE" | head -1 | cut -c1-150; }

total_runs=0
total_kills=0
summary=()
for case_name in "${COMMAND_CASES[@]}"; do
  commands_setup "$case_name"

  # The reference run: which calls the change makes, and that it ends with the new file.
  commands_run "$case_name"
  check_eq "$case_name without injection: status 0" 0 "$E2E_STATUS"
  cases_check_file "$case_name without injection" "$case_name" new ||
    sed 's/^/#   stderr: /' "$E2E_CTL/stderr"
  commands_check_no_scratch "$case_name without injection"
  commands_check_edit_text "$case_name without injection" written
  mapfile -t calls < <(calls_in "$FAULTS_TRACE")
  ((${#calls[@]} > 0)) || e2e_bail "$case_name: the trace names no call"

  runs=1
  kills=0
  scratch_left=0
  for call in "${calls[@]}"; do
    for ((n = 1; ; n++)); do
      commands_run "$case_name" -e "inject=$call:signal=KILL:when=$n"
      runs=$((runs + 1))
      if ! commands_fired; then
        # Past the last such call: the change went through.
        check_eq "$case_name, $call #$n is never made: status 0" 0 "$E2E_STATUS"
        cases_check_file "$case_name, $call #$n is never made" "$case_name" new
        break
      fi
      kills=$((kills + 1))
      name="$case_name, killed at $call #$n"
      check_eq "$name: by SIGKILL" 137 "$E2E_STATUS"
      cases_check_file "$name" "$case_name" either || echo "#   killed at: $(killed_call)"
      cases_check_readers "$name" "$case_name"
      # The text is kept unless it took the old one's place before the kill.
      if cmp -s "$E2E_CWD/Zimvel.Txt" "$E2E_WORK/$case_name.old"; then
        commands_check_edit_text "$name" kept
      fi
      commands_left_scratch && scratch_left=$((scratch_left + 1))
      cases_check_recovered "$name" "$case_name" either
      # A guard against a loop that never ends, far above what any of these changes makes.
      ((n < 200)) || e2e_bail "$case_name: $call is made more than 200 times"
    done
  done
  summary+=("$(printf '%-16s %4d runs %4d kills %3d left a scratch file   %s' "$case_name" \
    "$runs" "$kills" "$scratch_left" "${calls[*]}")")
  total_runs=$((total_runs + runs))
  total_kills=$((total_kills + kills))
done

echo "# kill points (case, runs, kills, kills that left a scratch file, the calls killed at):"
printf '#   %s\n' "${summary[@]}"
echo "# in all: $total_runs runs, $total_kills kills"
e2e_finish
