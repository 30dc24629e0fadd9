#!/usr/bin/env bash
# Runs the Orca screen reader over the installer on an X server of its own and prints what Orca
# would have spoken while Tab moves through the welcome dialog and the arrows through the folder
# browser (from Orca's debug output; no sound
# is needed). Not part of the tests: Orca is large and its wording changes between versions.
#
# Usage: scripts/orca-trial.sh [SETUP]    (needs: apt-get install orca at-spi2-core dbus xvfb xdotool)
set -euo pipefail
if [ -z "${LV_ORCA_INSIDE:-}" ]; then
  setup="$(realpath "${1:-build/setup}")"
  runtime="$(mktemp -d /tmp/lv-orca-run-XXXXXX)"  # the accessibility bus's socket goes here
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$runtime" GSETTINGS_BACKEND=memory LV_ORCA_INSIDE=1 LV_SETUP="$setup" \
    timeout -k 5 240 dbus-run-session -- "$0"
fi

work="$(mktemp -d /tmp/lv-orca-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# Accessibility on, as the desktop turns it on when a screen reader is wanted.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null

orca --replace --disable speech --disable braille --user-prefs "$work/orca-prefs" --debug-file="$work/orca.debug" >/dev/null 2>&1 &
pids+=($!)
# Orca is ready once it has loaded its scripts and listens (give a loaded machine time).
for _ in $(seq 180); do grep -aq "Startup complete" "$work/orca.debug" 2>/dev/null && break; sleep 0.5; done
sleep 2

W32_MACHINE="$work/machine" W32_FRONTEND=desktop "$LV_SETUP" >"$work/setup.log" 2>&1 &
pids+=($!)
sleep 5
for _ in 1 2 3 4 5; do xdotool key Tab; sleep 1.5; done
# The folder browser: Alt+B, two folders down, Escape back to the welcome dialog.
xdotool key alt+b; sleep 3
xdotool key Down; sleep 1.5
xdotool key Down; sleep 1.5
xdotool key Escape; sleep 4
echo "What Orca would have spoken:"
grep -a "SPEECH OUTPUT" "$work/orca.debug" | sed -e 's/^ *//' | uniq
echo "(Orca's whole debug output: $work/orca.debug)"
