#!/usr/bin/env bash
# build/setup on a machine where nothing has been installed: a minimal Debian root (minbase, made
# once by scripts/minimal-root.sh and kept under build/roots/). The program alone is copied in and
# runs there with chroot, without /proc and without any of the build's packages: one whole install
# through the script front end, one through the terminal front end (tmux runs outside the root,
# the chroot inside its pane, so the root gets nothing for the test). Each must end with exit code
# 0 and leave the same files, registry values and shortcuts as the same install made outside the
# root, checked from outside: the files compared, the registry exported with build/reg, the
# shortcuts read by lnkinfo.
#
#   tests/cleanroot/run.sh BUILD_DIR SUITE
set -euo pipefail
build=$(cd "$1" && pwd)
suite=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
root=$build/roots/$suite
"$source_dir/scripts/minimal-root.sh" "$suite" "$root"

source "$source_dir/tests/cleanroot/common.sh"

# 1. The script front end.
status=0
chroot "$root" /usr/bin/env -i W32_MACHINE="/$name/script-machine" W32_SCRIPT="/$name/script" "/$name/setup" \
  > "$work/script-run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/script-run.log" >&2; fail "script front end: exit code $status"; }
compare script "$work/script-machine"
echo "ok ($suite): a whole install through the script front end"

# 2. The terminal front end, typed at through tmux. The pane's terminal is described under a name
# of its own only in the folder where NixOS keeps the terminal database, which Debian's ncurses
# never searches: the program must find it there too.
term=lv-test-$$
terminfo=$root/run/current-system/sw/share/terminfo
mkdir -p "$terminfo"
pane_term=$(tmux -L "$socket-ask" -f /dev/null new-session -d "sleep 5" \; show -gv default-terminal)
tmux -L "$socket-ask" kill-server 2>/dev/null || true
infocmp -x "$pane_term" | sed "s/^$pane_term|/$term|/" | tic -x -o "$terminfo" - 2>/dev/null \
  || fail "could not describe the terminal $pane_term as $term"
[ -e "$terminfo/l/$term" ] || fail "tic did not write $term"

pane() { tmux -L "$socket" capture-pane -p -t 0; }
wait_for() {
  for _ in $(seq 1 200); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  pane >&2
  fail "terminal front end: \"$1\" never showed"
}
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 \
  "chroot '$root' /usr/bin/env -i TERM=$term LANG=C.UTF-8 W32_MACHINE=/$name/terminal-machine /$name/setup 2> '$work/terminal.err'; echo \$? > '$work/terminal.exit'; sleep 60"
wait_for "Program Files Path:"
tmux -L "$socket" send-keys -t 0 Enter
wait_for "Installation succesfully terminated"
tmux -L "$socket" send-keys -t 0 Tab
tmux -L "$socket" send-keys -t 0 Enter
for _ in $(seq 1 100); do
  [ -s "$work/terminal.exit" ] && break
  sleep 0.1
done
[ -s "$work/terminal.exit" ] || { pane >&2; fail "terminal front end: the installer did not end"; }
status=$(cat "$work/terminal.exit")
[ "$status" -eq 0 ] || { cat "$work/terminal.err" >&2; fail "terminal front end: exit code $status"; }
compare terminal "$work/terminal-machine"
echo "ok ($suite): a whole install through the terminal front end"
