#!/usr/bin/env bash
# Makes (once) a minimal Debian root: mmdebstrap's minbase variant of SUITE, plus the packages
# named after it, in DIR. A root already made with the same suite and packages is kept as it is,
# so a second run costs nothing; anything else in DIR is replaced. The tests run build/setup inside
# such roots with chroot, to show what the program needs from a machine that has nothing of the
# build's packages. Needs root (chroot) and Debian's mirror.
#
#   scripts/minimal-root.sh SUITE DIR [PACKAGE...]
#   scripts/minimal-root.sh bookworm build/roots/bookworm
#   scripts/minimal-root.sh bookworm build/roots/bookworm-x11 libx11-6
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 SUITE DIR [PACKAGE...]" >&2
  exit 2
fi
suite=$1
dir=$2
shift 2
packages=$(printf '%s\n' "$@" | sort -u | paste -sd, -)
stamp="suite=$suite packages=$packages"
if [ -f "$dir/.minimal-root" ] && [ "$(cat "$dir/.minimal-root")" = "$stamp" ]; then
  exit 0
fi
command -v mmdebstrap >/dev/null || { echo "$0: mmdebstrap is not installed (scripts/prepare.sh installs it)" >&2; exit 1; }
mkdir -p "$(dirname "$dir")"
tmp="$dir.new.$$"
rm -rf "$tmp"
trap 'rm -rf "$tmp"' EXIT
include=()
[ -n "$packages" ] && include=(--include="$packages")
echo "Making a minimal $suite root in $dir${packages:+ with $packages} (once; later runs reuse it)" >&2
if ! mmdebstrap --quiet --mode=root --variant=minbase "${include[@]}" "$suite" "$tmp" >&2; then
  echo "$0: mmdebstrap could not make the $suite root (is Debian's mirror reachable?)" >&2
  exit 1
fi
echo "$stamp" > "$tmp/.minimal-root"
rm -rf "$dir"
mv "$tmp" "$dir"
trap - EXIT
