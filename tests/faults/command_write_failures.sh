#!/usr/bin/env bash
# Write failures of the commands from the shell: each write, copy, cut and fsync that `add`,
# `import`, `edit` and `remove` make on the data file, the scratch file, an append's rollback
# record or the directory refused in turn (strace -e inject=CALL:error=ERRNO:when=N, counting
# only those calls; lib/commands.bash has the cases). The command ends with status 1 and the
# failure's message on stderr, no scratch file or data file in the making is left, and the
# data file is as it was (after the next program's lock, when a rollback record is left); only
# a failure after the rewritten file took the data file's place (the directory's fsync) leaves
# the new one, which is whole, and a refused sync of the folder after an append removed its
# record leaves the appended memos, with status 0. An edit whose text was not made durable
# keeps it in its temporary file and names that file; one that went through removes it.
# Usage: command_write_failures.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
# shellcheck source=tests/faults/lib/cases.bash
source "$FAULTS_LIB/cases.bash"
# shellcheck source=tests/faults/lib/commands.bash
source "$FAULTS_LIB/commands.bash"
faults_init "${1-}"

# call, the error injected, and the message stderr must hold. Each is refused once (the N-th
# call), and then from the N-th call on, as a disk that stays full or broken refuses every
# later call too (the putting back after the first failure among them).
refusals=(
  "pwrite64 ENOSPC Disk full"
  "write ENOSPC Disk full"
  "copy_file_range ENOSPC Disk full"
  "ftruncate EIO Device I/O error"
  "fsync EIO Device I/O error"
)

runs=0
refused=0
outcomes=()
for case_name in "${COMMAND_CASES[@]}"; do
  commands_setup "$case_name"
  for from in "" "+"; do  # the N-th call alone, or the N-th and every later one
  for refusal in "${refusals[@]}"; do
    read -r call error message <<<"$refusal"
    for ((n = 1; ; n++)); do
      name="$case_name, $call #$n$from refused with $error"
      commands_run "$case_name" -e "inject=$call:error=$error:when=$n$from"
      runs=$((runs + 1))
      status="$E2E_STATUS"  # the next program's run, when one puts the file back, sets its own
      if ! commands_fired; then
        # Past the last such call (or one the change never makes): it went through.
        check_eq "$case_name, $call #$n is never made: status 0" 0 "$E2E_STATUS"
        cases_check_file "$case_name, $call #$n is never made" "$case_name" new
        break
      fi
      refused=$((refused + 1))
      if record_dropped_before_refusal; then
        check_eq "$name, after the record's removal: status 0" 0 "$E2E_STATUS"
        cases_check_file "$name, after the record's removal" "$case_name" new
        commands_check_no_scratch "$name, after the record's removal"
        outcomes+=("$(printf '%-16s %-10s #%-3s %-7s -> status %-3s %-22s data file %s' \
          "$case_name" "$call" "$n$from" "$error" "$E2E_STATUS" "(no message)" new)")
        continue
      fi
      shown="$(commands_stderr | grep -m1 "$message")"
      check_eq "$name: status 1" 1 "$E2E_STATUS"
      check_match "$name: stderr names the failure" "zimvel: [^"$'\n'"]*$message" \
        "$(commands_stderr)"
      if replaced_before_refusal; then
        expected=new
      else
        expected=old
      fi
      cases_check_file "$name" "$case_name" "$expected"
      commands_check_no_scratch "$name"
      commands_check_edit_text "$name"
      # A record is left only when putting the file back failed too; the next program does it.
      cases_check_recovered "$name" "$case_name" "$expected"
      outcomes+=("$(printf '%-16s %-10s #%-3s %-7s -> status %-3s %-22s data file %s' \
        "$case_name" "$call" "$n$from" "$error" "$status" "${shown:0:22}" "$expected")")
      ((n < 200)) || e2e_bail "$case_name: $call is made more than 200 times"
    done
  done
  done
done

echo "# refusals (case, call, error, status, the start of the message, the data file after):"
printf '#   %s\n' "${outcomes[@]}"
echo "# in all: $runs runs, $refused refusals"
e2e_finish
