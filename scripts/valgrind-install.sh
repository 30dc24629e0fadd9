#!/usr/bin/env bash
# A full install by build/setup under valgrind's memcheck, on a throw-away machine, driven by
# the script front end (the folder as offered, OK, then No to starting the program). Fails when
# valgrind finds any error or a definite or indirect leak, or when the install did not complete.
#   scripts/valgrind-install.sh [BUILD_DIR]      (default: build beside scripts/)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
setup="$build/setup"
[ -x "$setup" ] || { echo "no $setup: build it first (make -C $build setup)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }

work=$(mktemp -d /tmp/lvvalgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/answers.txt" <<'SCRIPT'
expect dialog "Lumivane Setup"
click ok
expect message "Installation succesfully terminated"
click no
SCRIPT

status=0
W32_MACHINE="$work/machine" W32_SCRIPT="$work/answers.txt" W32_TRACE="$work/trace.jsonl" \
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --track-origins=yes --error-exitcode=99 \
  --log-file="$work/valgrind.log" "$setup" </dev/null || status=$?

tail -n 20 "$work/valgrind.log"
# The run must also have ended as a complete install: exit 0 and the No answered.
if [ "$status" -ne 0 ]; then
  echo "valgrind-install: FAILED (exit $status; 99 means valgrind found errors or leaks)" >&2
  exit 1
fi
if ! grep -q '"answer"' "$work/trace.jsonl" || [ -z "$(find "$work/machine/drive_c/Program Files" -type f | head -1)" ]; then
  echo "valgrind-install: FAILED (the install did not complete)" >&2
  exit 1
fi
echo "valgrind-install: OK ($(find "$work/machine/drive_c/Program Files" -type f | wc -l) files installed, no error, no leak)"
