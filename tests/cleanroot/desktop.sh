#!/usr/bin/env bash
# build/setup on a desktop machine that has nothing but the display's own client libraries: a
# minimal Debian root with libx11-6, libwayland-client0 and libxkbcommon0 added (made once by
# scripts/minimal-root.sh). The program alone is copied in and makes one whole install in real
# windows on an X server (Xvfb, outside the root; the root reaches it through the X server's
# abstract socket), and one as a native Wayland client of weston (whose socket lies inside the
# root), typed at with xdotool. Each must end with exit code 0 and leave the same files, registry
# values and shortcuts as the same install made outside the root.
#
#   tests/cleanroot/desktop.sh BUILD_DIR SUITE
set -euo pipefail
build=$(cd "$1" && pwd)
suite=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb xdotool weston; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
root=$build/roots/$suite-display
"$source_dir/scripts/minimal-root.sh" "$suite" "$root" libx11-6 libwayland-client0 libxkbcommon0

source "$source_dir/tests/cleanroot/common.sh"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  cleanup
}
trap stop_all EXIT

# An X server of the test's own.
display=""
for n in $(seq 70 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  display=:$n
  break
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY=$display

# Waits until the run's trace says that a window with this caption was drawn.
await_drawn() {
  local trace=$1 caption=$2 pid=$3
  for _ in $(seq 1 300); do
    grep -qF "\"caption\": \"$caption\"}" "$trace" 2>/dev/null && { sleep 0.5; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  tail -n 5 "$trace" >&2 2>/dev/null || true
  fail "$4: the window \"$caption\" was never drawn"
}

# One whole install in windows: Enter on the welcome dialog, then No (Tab, Enter) to starting it.
install_in_windows() {
  local what=$1
  shift
  chroot "$root" /usr/bin/env -i W32_MACHINE="/$name/$what-machine" W32_TRACE="/$name/$what.trace" \
    W32_FRONTEND=desktop "$@" "/$name/setup" > "$work/$what.log" 2>&1 &
  local pid=$!
  await_drawn "$work/$what.trace" "Lumivane Setup" "$pid" "$what"
  xdotool key --delay 80 Return
  await_drawn "$work/$what.trace" "Installation succesfully terminated" "$pid" "$what"
  xdotool key --delay 80 Tab Return
  local status=0
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "$what: the installer did not end"; }
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$what.log" >&2; fail "$what: exit code $status"; }
  grep -qF "\"driver\": \"$what\"" "$work/$what.trace" || fail "$what: the run did not use the $what display"
  compare "$what" "$work/$what-machine"
  echo "ok ($suite): a whole install in windows on $what"
}

# 1. X11: the root has no X socket folder; libX11 reaches the server by its abstract socket.
install_in_windows x11 DISPLAY="$display"

# 2. Wayland: weston on the X server (its window takes xdotool's keys as its seat's), its socket
# in a folder inside the root.
runtime=$work/runtime
mkdir -m 0700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --width=1000 --height=740 \
  --socket=wayland-lv --idle-time=0 --no-config --log="$runtime/weston.log" &
pids+=($!)
for _ in $(seq 1 300); do
  [ -S "$runtime/wayland-lv" ] && grep -q launching "$runtime/weston.log" 2>/dev/null && break
  sleep 0.1
done
[ -S "$runtime/wayland-lv" ] || fail "weston did not start"
xdotool mousemove 990 730
sleep 0.3
install_in_windows wayland XDG_RUNTIME_DIR="/$name/runtime" WAYLAND_DISPLAY=wayland-lv
