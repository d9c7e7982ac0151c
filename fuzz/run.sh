#!/usr/bin/env bash
# Builds the fuzzers and runs each for SECONDS, one after the other: the reader, the viewing
# passes, the key sequences and the shell commands. Their corpora grow in build-fuzz/corpus/NAME from one run to
# the next; an input that makes one fail is kept as build-fuzz/artifacts/NAME-crash-... and
# can be run again with `build-fuzz/NAME_fuzzer FILE`. Prints each one's executions and exits
# non-zero when any failed.
# Usage: fuzz/run.sh SECONDS [NAME...]     (fuzz/quick.sh: a short run of each; longer: 600)
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$repo/build-fuzz"

seconds="${1-}"
if [[ ! "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: fuzz/run.sh SECONDS [reader|passes|keys|commands ...]" >&2
  exit 2
fi
shift
names=("$@")
((${#names[@]} > 0)) || names=(reader passes keys commands)

"$repo/fuzz/build.sh" || exit

# Starting inputs, so that a short run reaches the deep screens at once. Passes: the answer
# byte, the action byte (bit 0 stop the list, 1 stop the body, 2 print, 3 remove), the data
# file. Keys: the start byte (bit 0: three memos), then one byte a key: 0-9 F1-F10, 10 Enter,
# 13 "**" and Enter, 24 Y, 31 the digit 1, 36 the next byte typed as it is, 38 a wait.
seed() {
  local name="$1" file="$2"
  shift 2
  # shellcheck disable=SC2059  # the seed is written as printf escapes
  [[ -e "$out/corpus/$name/$file" ]] || printf "$@" >"$out/corpus/$name/$file"
}
write_seeds() {
  mkdir -p "$out/corpus/reader" "$out/corpus/passes" "$out/corpus/keys" "$out/corpus/commands"
  seed reader memos '\000\001\000Alpha\r\na1\r\n**\r\nBeta\r\n  **\r\n**\r\n'
  seed reader odd_line_ends '\002\007\000a\nb\r\rc\n\r\nd\0e\r\032f\r\n'
  seed reader at_the_block_edge '\001\003\000line\r\nother line\r\n'
  seed passes print_memo_2 '\001\006Alpha\r\na1\r\n**\r\nBeta\r\n  **\r\nb2\r\n**\r\n'
  seed passes remove_memo_1 '\000\012Alpha\r\na1\r\n**\r\n**\r\nx\r\n**\r\nGamma\r\n'
  seed passes odd_file '\002\017A\rb\n\r\nc\0d\r\n**\r\n\032e\r\n'
  seed passes remove_before_a_last_lf '\000\012Keep\r\n**\r\nB\r\nlast\n'
  seed commands memos '\001\000\002\001Alpha\r\na1\r\n**\r\nBeta\r\n  **\r\nb2\r\n**\r\n'
  seed commands odd_file '\002\001\000\000A\rb\n\r\nc\0d\r\n**\r\n\032e\r\n'
  seed commands lf_only '\000\003\001\001one\ntwo\n**\nthree\n'
  # The JSON documents of fuzz/json/ (which the import's reference test reads too) as data
  # files, which the commands fuzzer also reads as JSON.
  local json
  for json in "$repo"/fuzz/json/*.json; do
    [[ -e "$out/corpus/commands/json_$(basename "$json")" ]] ||
      { printf '\000\000\000\000' && cat "$json"; } >"$out/corpus/commands/json_$(basename "$json")"
  done
  seed keys save_view_remove_delete \
    '\001\002\044M\044e\012\044x\012\015\003\046\046\000\037\012\010\046\046\004\030\046\006'
  seed keys view_print_remove '\001\000\046\037\012\046\004\010\046'
  seed keys compose_correct_save \
    '\000\002\044T\012\044a\012\044b\012\015\001\037\012\044Z\012\030\003\046'
}
write_seeds


failed=0
mkdir -p "$out/artifacts"
for name in "${names[@]}"; do
  binary="$out/${name}_fuzzer"
  if [[ ! -x "$binary" ]]; then
    echo "fuzz: no fuzzer named $name" >&2
    failed=1
    continue
  fi
  log="$out/$name.log"
  # The longest input, and for the keys a dictionary of what a person does.
  options=(-max_len=4096)
  [[ "$name" == keys ]] && options=(-max_len=2048 "-dict=$repo/fuzz/keys.dict")
  "$binary" -max_total_time="$seconds" "${options[@]}" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
    "$out/corpus/$name" >"$log" 2>&1
  status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  if ((status == 0)); then
    echo "fuzz: $name: ${runs:-?} executions in ${seconds}s, no fault"
  else
    failed=1
    echo "fuzz: $name FAILED after ${runs:-?} executions (log: $log)"
    grep -m1 -E 'fault:|ERROR:|runtime error:' "$log" | sed 's/^/fuzz:   /'
    grep -m1 'Test unit written to' "$log" | sed 's/^/fuzz:   /'
  fi
done
exit "$failed"
