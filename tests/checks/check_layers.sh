#!/usr/bin/env bash
# scripts/check_layers on copies of src/: the tree as it is passes; each include planted against
# the layers fails, naming the file and line, whatever its form (angle brackets, a header in a
# subfolder, .hpp, main.cpp using a layer the program is not linked to); a system header in
# angle brackets and a layer's own include still pass.
#
# Usage: tests/checks/check_layers.sh REPOSITORY
set -uo pipefail
repo="${1:?usage: check_layers.sh REPOSITORY}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-check-layers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0

fresh() {  # a copy of src/ in $work/src
  rm -rf "$work/src"
  cp -r "$repo/src" "$work/src"
}

# expect NAME STATUS PATTERN: check_layers on the copy ends with STATUS and says PATTERN.
expect() {
  local name="$1" want="$2" pattern="$3" said status
  said="$(bash "$repo/scripts/check_layers" "$work/src" 2>&1)"
  status=$?
  if ((want == 0 && status != 0)) || ((want != 0 && status == 0)) ||
     ! grep -qF -- "$pattern" <<<"$said"; then
    echo "FAIL $name: status $status, said:" >&2
    echo "$said" >&2
    failed=1
  else
    echo "ok   $name"
  fi
}

fresh
expect "the tree as it is" 0 "every include one way"

fresh
printf '#include <sys/stat.h>\n#include <vector>\n#include "base/text.h"\n' >>"$work/src/store/directory.cpp"
expect "system headers and a used layer" 0 "every include one way"

fresh
printf '#include <shell/console.h>\n' >>"$work/src/store/directory.cpp"
line="$(wc -l <"$work/src/store/directory.cpp")"
expect "a layer above in angle brackets" 1 "store/directory.cpp:$line: store may not include shell/"

fresh
printf '  #  include   "view/memo_list.h"\n' >>"$work/src/base/text.h"
expect "a spaced include in a header" 1 "base/text.h:"

fresh
mkdir -p "$work/src/store/detail"
printf '#pragma once\n#include "program/program.h"\n' >"$work/src/store/detail/inner.h"
expect "a header in a subfolder" 1 "store/detail/inner.h:2: store may not include program/"

fresh
printf '#pragma once\n#include "commands/help.h"\n' >"$work/src/printer/layout.hpp"
expect "a .hpp header" 1 "printer/layout.hpp:2: printer may not include commands/"

fresh
# The program no longer linked to view/: main.cpp's include of it is refused.
sed -i 's/ zimvel_view / /' "$work/src/CMakeLists.txt"
grep -q 'PRIVATE zimvel_commands zimvel_compose' "$work/src/CMakeLists.txt" ||
  { echo "FAIL the link line of src/CMakeLists.txt did not change" >&2; failed=1; }
expect "main.cpp beyond what the program links" 1 "main.cpp:"
expect "main.cpp names the layer" 1 "may not include view/"

fresh
printf 'int Stray();\n' >"$work/src/stray.h"
expect "a source in no layer" 1 "stray.h is in no layer"

exit "$failed"
