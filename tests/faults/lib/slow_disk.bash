# The slow file system of the kill scripts: a FUSE pass-through (slow_fs.py) that takes 50 ms
# over each 4 KiB written, mounted at $slow over $backing inside the test's work folder, and
# unmounted when the script ends. Exits 77 (skipped) where FUSE cannot be mounted.
# Source it after e2e_init.

skip() {
  echo "# $1: skipped"
  e2e_cleanup
  exit 77
}
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
# Debian's own Python, where python3-fusepy installs (not one a PATH may put first).
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
"$python" -c 'import fusepy' 2>/dev/null || skip "python3-fusepy is not installed"

backing="$E2E_WORK/backing"
slow="$E2E_WORK/slow"
mkdir -p "$backing" "$slow"
"$python" "$FAULTS_LIB/slow_fs.py" "$backing" "$slow" 0.05 >"$E2E_WORK/slow_fs.log" 2>&1 &
fs_pid=$!
unmount() {
  umount "$slow" 2>/dev/null || umount -l "$slow" 2>/dev/null
  kill "$fs_pid" 2>/dev/null
  wait "$fs_pid" 2>/dev/null
}
mounted() { grep -q " $slow fuse" /proc/mounts; }
if ! e2e_poll 5 mounted; then
  unmount
  cat "$E2E_WORK/slow_fs.log"
  skip "FUSE cannot be mounted here"
fi
trap 'unmount; e2e_cleanup' EXIT
