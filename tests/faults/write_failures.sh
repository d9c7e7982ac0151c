#!/usr/bin/env bash
# Write failures: each write, cut and fsync that a save or a removal makes on the data file,
# the scratch file, an append's rollback record or the directory refused in turn (strace -e
# inject=CALL:error=ERRNO:when=N, counting only those calls). The failure report names the
# failure, a key then ends the program with status 255, no scratch file or data file in the
# making is left, and the data file is as it was (after the next program's lock, when a
# rollback record is left); only a failure after the rewritten file of a removal took the data
# file's place (the directory's fsync) leaves the new one, which is whole, and a refused sync
# of the folder after a save removed its record leaves the saved memo, with no report.
# Usage: write_failures.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
# shellcheck source=tests/faults/lib/cases.bash
source "$FAULTS_LIB/cases.bash"
faults_init "${1-}"

# call, the error injected, and the message the report must show. Each is refused once (the
# N-th call), and then from the N-th call on, as a disk that stays full or broken refuses
# every later call too (the putting back after the first failure among them).
refusals=(
  "pwrite64 ENOSPC Disk full"
  "write ENOSPC Disk full"
  "ftruncate EIO Device I/O error"
  "fsync EIO Device I/O error"
)

runs=0
refused=0
outcomes=()
for case_name in "${CASES[@]}"; do
  cases_setup "$case_name"
  for from in "" "+"; do  # the N-th call alone, or the N-th and every later one
  for refusal in "${refusals[@]}"; do
    read -r call error message <<<"$refusal"
    for ((n = 1; ; n++)); do
      name="$case_name, $call #$n$from refused with $error"
      faults_start_traced -e "inject=$call:error=$error:when=$n$from"
      cases_flow "$case_name"
      flow=$?
      runs=$((runs + 1))
      if ! faults_fired; then
        faults_end
        # Past the last such call (or one the change never makes): it went through.
        check_eq "$case_name, $call #$n is never made: the program goes all the way" 0 "$flow"
        cases_check_file "$case_name, $call #$n is never made" "$case_name" new
        break
      fi
      refused=$((refused + 1))
      if record_dropped_before_refusal; then
        faults_end
        check_eq "$name, after the record's removal: the save goes all the way" 0 "$flow"
        check_eq "$name, after the record's removal: the program ends normally" 0 "$E2E_STATUS"
        cases_check_file "$name, after the record's removal" "$case_name" new
        outcomes+=("$(printf '%-19s %-10s #%-3s %-7s -> %-16s data file %s' "$case_name" "$call" \
          "$n$from" "$error" "(saved, no report)" new)")
        continue
      fi
      shown=""
      if ((flow == 3)); then
        shown="$(faults_report_message)"
        check_eq "$name: the report names the failure" "$message" "$shown"
        e2e_keys x
      else
        _e2e_fail "$name: a failure report comes (flow $flow)"
      fi
      faults_end
      check_eq "$name: status 255 after the key" 255 "$E2E_STATUS"
      if replaced_before_refusal; then
        expected=new
      else
        expected=old
      fi
      cases_check_file "$name" "$case_name" "$expected"
      check "$name: no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
      check "$name: no data file in the making is left" test ! -e "$E2E_CWD/.Zimvel.Txt.new"
      # A record is left only when putting the file back failed too; the next program does it.
      cases_check_recovered "$name" "$case_name" "$expected"
      outcomes+=("$(printf '%-19s %-10s #%-3s %-7s -> %-16s data file %s' "$case_name" "$call" \
        "$n$from" "$error" "${shown:-(no report)}" "$expected")")
      ((n < 200)) || e2e_bail "$case_name: $call is made more than 200 times"
    done
  done
  done
done

echo "# refusals (case, call, error, the report's message, the data file after):"
printf '#   %s\n' "${outcomes[@]}"
echo "# in all: $runs runs, $refused refusals"
e2e_finish
