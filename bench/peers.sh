#!/usr/bin/env bash
# Zimvel beside two programs a user might pick instead to keep short notes: the Joplin
# terminal client (npm package joplin) and Debian's note (apt package note, with
# libyaml-perl). Both are installed into build-peers/ (never committed), each from its own
# package registry; nothing is installed for the whole system. The peers do a different job in
# detail (a database of notes, synchronisation, topics), so only the figures a user of any of
# the three meets compare: starting, adding memos, listing them, and the memory that takes.
#
#   bench/peers.sh PATH-TO-ZIMVEL PATH-TO-TERMINAL-PROBE [MEMOS]
#
# Prints one line per figure: peer, figure, value, unit (tab-separated); a peer that cannot be
# installed gives one line "peer install_failed MESSAGE". Times are medians of a few runs
# (wall clock, process start to exit), memory the largest resident set (getrusage, via
# /usr/bin/time). The store holds MEMOS memos (10000 unless given).
set -uo pipefail
export LC_ALL=C.UTF-8

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zimvel="$(realpath "$1")"
probe="$(realpath "$2")"
memos="${3:-10000}"
scratch="$repo/build-peers"
runs=5
one_by_one=10  # adds timed one at a time on the full store (joplin takes over a second each)
mkdir -p "$scratch"
work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-peers.XXXXXX")"
trap 'rm -rf "$work"' EXIT

figure() { printf '%s\t%s\t%s\t%s\n' "$@"; }

# Seconds and peak KiB of one run of a command, its output dropped: "SECONDS KIB".
run_once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 </dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/rss")"
}

# The median milliseconds over $runs runs of a command, and the largest peak: "MS KIB".
run_median() {
  local -a times=()
  local peak=0 us kib
  for ((i = 0; i < runs; ++i)); do
    read -r us kib < <(run_once "$@")
    times+=("$us")
    ((kib > peak)) && peak=$kib
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  awk -v us="$median" -v kib="$peak" 'BEGIN { printf "%.2f %d\n", us / 1000, kib }'
}

# --- Install ----------------------------------------------------------------------------------
joplin_ok=1 note_ok=1
joplin_bin="$scratch/npm/node_modules/.bin/joplin"
if [[ ! -x "$joplin_bin" ]]; then
  # One of its modules (keytar) is built on installation, against libsecret's headers.
  if ! pkg-config --exists libsecret-1 2>/dev/null; then
    apt-get install -y -q libsecret-1-dev >"$scratch/apt-secret.log" 2>&1 ||
      (apt-get update -q && apt-get install -y -q libsecret-1-dev) >>"$scratch/apt-secret.log" 2>&1
  fi
  # The newest release asks for a version of @joplin/utils that the registry does not hold
  # (ETARGET); 3.5.1 is the newest one that installs.
  if ! npm install --prefix "$scratch/npm" --no-audit --no-fund joplin@3.5.1 \
       >"$scratch/npm.log" 2>&1; then
    joplin_ok=0
    figure joplin install_failed "$(grep -m1 'npm error' "$scratch/npm.log")" ""
  fi
fi
note_root="$scratch/note"
if [[ ! -f "$note_root/usr/bin/note" ]]; then
  mkdir -p "$scratch/deb"
  if ! (cd "$scratch/deb" && apt-get download note libyaml-perl libyaml-libyaml-perl &&
        for deb in ./*.deb; do dpkg-deb -x "$deb" "$note_root"; done) >"$scratch/apt.log" 2>&1; then
    note_ok=0
    figure note install_failed "$(tail -1 "$scratch/apt.log")" ""
  fi
fi
perl_lib="$note_root/usr/share/perl5:$(ls -d "$note_root"/usr/lib/x86_64-linux-gnu/perl5/* 2>/dev/null | head -1)"

# --- The stores, each in a home of its own ----------------------------------------------------
# The same memos for each: "Memo N", one body line.
zdir="$work/zimvel" && mkdir -p "$zdir"
awk -v n="$memos" 'BEGIN { for (i = 1; i <= n; ++i) printf "Memo %d\r\nthe body of memo %d\r\n**\r\n", i, i }' \
  >"$zdir/Zimvel.Txt"
nhome="$work/note" && mkdir -p "$nhome"
printf 'dbdriver = binary\nbinary::dbname = %s/.notedb\nAlwaysInteractive = NO\nAlwaysEditor = NO\n' \
  "$nhome" >"$nhome/.noterc"
awk -v n="$memos" 'BEGIN { print "---"; for (i = 1; i <= n; ++i)
  printf "%d:\n  body: \"the body of memo %d\\n\"\n  date: 01.01.2027 00:00:00\n  path: '"''"'\n  title: Memo %d\n", i, i, i }' \
  >"$work/note-dump.yaml"
jhome="$work/joplin" && mkdir -p "$jhome/md"
awk -v n="$memos" -v dir="$jhome/md" 'BEGIN { for (i = 1; i <= n; ++i) {
  f = sprintf("%s/Memo %d.md", dir, i); printf "# Memo %d\n\nthe body of memo %d\n", i, i > f; close(f) } }'

note_cmd=(env HOME="$nhome" PERL5LIB="$perl_lib" perl "$note_root/usr/bin/note")
joplin_cmd=(env HOME="$jhome" "$joplin_bin" --profile "$jhome/profile")

# --- Start-up: a command that does nothing much, on an empty store ---------------------------
read -r ms kib < <(run_median "$zimvel" --version)
figure zimvel start_ms "$ms" ms
if ((note_ok)); then
  read -r ms kib < <(run_median "${note_cmd[@]}" -v)
  figure note start_ms "$ms" ms
fi
if ((joplin_ok)); then
  "${joplin_cmd[@]}" mkbook memos >/dev/null 2>&1 && "${joplin_cmd[@]}" use memos >/dev/null 2>&1
  read -r ms kib < <(run_median "${joplin_cmd[@]}" version)
  figure joplin start_ms "$ms" ms
fi

# --- Adding $memos memos: each one's fastest way, an import of all of them ------------------
# Zimvel's import takes the JSON its export writes; each run into an empty directory of its own,
# as the peers' imports go into empty stores.
awk -v n="$memos" 'BEGIN { printf "["; for (i = 1; i <= n; ++i)
  printf "%s{\"number\":%d,\"title\":\"Memo %d\",\"lines\":[\"the body of memo %d\"]}", (i > 1 ? ",\n" : "\n"), i, i, i
  print "\n]" }' >"$work/zimvel-import.json"
for ((i = 0; i < runs; ++i)); do
  mkdir "$work/import-$i"
  run_once "$zimvel" -C "$work/import-$i" import "$work/zimvel-import.json"
  [[ "$(awk '$0 == "**\r"' "$work/import-$i/Zimvel.Txt" | wc -l)" == "$memos" ]] ||
    { echo "bench/peers.sh: zimvel import did not add $memos memos" >&2; exit 1; }
  rm -rf "$work/import-$i"
done >"$work/import.times"
sort -n "$work/import.times" | awk '{ a[NR] = $1; if ($2 > p) p = $2 }
  END { printf "zimvel\timport_all_ms\t%.2f\tms\nzimvel\timport_all_peak\t%d\tkB\n", a[int((NR + 1) / 2)] / 1000, p }'
# Its composing screen too, one memo at a time in a running program: the last 1,000 of them
# added through the screen on a file of the others (the probe reports per add and in total).
"$probe" "$zimvel" --add=1000 --memos=$((memos - 1000)) | while IFS=$'\t' read -r name value unit; do
  figure zimvel "screen_$name" "$value" "$unit"
done
if ((note_ok)); then
  read -r us kib < <(run_once "${note_cmd[@]}" -I "$work/note-dump.yaml")
  figure note import_all_ms "$(awk -v us="$us" 'BEGIN { printf "%.1f", us / 1000 }')" ms
  figure note import_all_peak "$kib" kB
fi
if ((joplin_ok)); then
  read -r us kib < <(run_once "${joplin_cmd[@]}" import --format md "$jhome/md" memos)
  figure joplin import_all_ms "$(awk -v us="$us" 'BEGIN { printf "%.1f", us / 1000 }')" ms
  figure joplin import_all_peak "$kib" kB
fi

# --- Listing them ------------------------------------------------------------------------------
read -r ms kib < <(run_median "$zimvel" -C "$zdir" list)
figure zimvel list_ms "$ms" ms
figure zimvel list_peak "$kib" kB
if ((note_ok)); then
  figure note listed "$("${note_cmd[@]}" -l -r 2>/dev/null | grep -c 'Memo')" memos
  read -r ms kib < <(run_median "${note_cmd[@]}" -l -r)
  figure note list_ms "$ms" ms
  figure note list_peak "$kib" kB
fi
if ((joplin_ok)); then
  figure joplin listed "$("${joplin_cmd[@]}" ls -n 1000000 2>/dev/null | grep -c 'Memo')" memos
  read -r ms kib < <(run_median "${joplin_cmd[@]}" ls -n 1000000)
  figure joplin list_ms "$ms" ms
  figure joplin list_peak "$kib" kB
fi

# --- One more memo at a time, on the full store ----------------------------------------------
# Each a command of its own: Zimvel's add and note fed by a pipe from printf in sh, the same way
# for both; Joplin's mknote takes the title as its argument.
for ((i = 1; i <= one_by_one; ++i)); do
  run_once sh -c "printf 'Added $i\nits one line\n' | '$zimvel' -C '$zdir' add"
done >"$work/add.times"
sort -n "$work/add.times" | awk '{ a[NR] = $1; if ($2 > p) p = $2 }
  END { printf "zimvel\tadd_one_ms\t%.2f\tms\nzimvel\tadd_one_peak\t%d\tkB\n", a[int((NR + 1) / 2)] / 1000, p }'
[[ "$(tail -c 200 "$zdir/Zimvel.Txt" | grep -c "^Added $one_by_one")" == 1 ]] ||
  { echo "bench/peers.sh: zimvel add did not add its memos" >&2; exit 1; }
if ((note_ok)); then
  for ((i = 1; i <= one_by_one; ++i)); do
    run_once sh -c "printf 'Added $i\nits one line\n' | HOME='$nhome' PERL5LIB='$perl_lib' perl '$note_root/usr/bin/note' -"
  done | sort -n | awk '{ a[NR] = $1; if ($2 > p) p = $2 }
    END { printf "note\tadd_one_ms\t%.2f\tms\nnote\tadd_one_peak\t%d\tkB\n", a[int((NR + 1) / 2)] / 1000, p }'
fi
if ((joplin_ok)); then
  for ((i = 1; i <= one_by_one; ++i)); do run_once "${joplin_cmd[@]}" mknote "Added $i"; done |
    sort -n | awk '{ a[NR] = $1; if ($2 > p) p = $2 }
    END { printf "joplin\tadd_one_ms\t%.2f\tms\njoplin\tadd_one_peak\t%d\tkB\n", a[int((NR + 1) / 2)] / 1000, p }'
fi
