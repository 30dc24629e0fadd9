#!/bin/sh
# Power cuts on a real ext4 file system: the machine folder on a loop-mounted ext4 image, an
# install of build/setup whose Kth name-giving call (renameat2 or linkat) is held back for a few
# seconds by strace, and in that pause the file system is shut down with FS_IOC_SHUTDOWN without
# flushing its log (what a power cut leaves). After the remount (the journal is replayed): every
# payload file under its final name is complete, no temporary file stands anywhere without a list
# that names it, and a second install on the remounted image completes and leaves no temporary.
#
# Usage: scripts/reliability/loop-shutdown-trials.sh BUILD_DIR [FIRST] [LAST]
#   FIRST..LAST: which name-giving calls to hold (default: every one an install makes).
# Needs root, a free loop device, mkfs.ext4, strace (with -e inject) and python3 (for the ioctl);
# without one of them the script says which and exits 0 (skipped).
set -eu
build=${1:?usage: loop-shutdown-trials.sh BUILD_DIR [FIRST] [LAST]}
build=$(cd "$build" && pwd)
skip() { echo "loop-shutdown trials skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root (mount, losetup)"
for tool in losetup mkfs.ext4 strace python3 mount umount; do
    command -v "$tool" >/dev/null 2>&1 || skip "no $tool"
done
[ -x "$build/setup" ] || { echo "loop-shutdown trials: $build/setup is missing" >&2; exit 2; }
losetup -f >/dev/null 2>&1 || skip "no free loop device"

work=$(mktemp -d /tmp/lvloop-XXXXXX)
image=$work/ext4.img
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The user's script: the default folder, Ok, No at the prompt.
cat >"$work/script" <<'EOF'
expect dialog "Lumivane Setup"
click ok
expect message "Installation succesfully terminated"
click no
EOF

fresh() {
    mountpoint -q "$mnt" && umount "$mnt"
    rm -f "$image"
    truncate -s 128M "$image"
    mkfs.ext4 -q -F "$image"
    mount -o loop "$image" "$mnt" || skip "the image cannot be mounted"
}

install() {  # install [strace arguments...]
    W32_MACHINE=$mnt/m W32_SCRIPT=$work/script "$@" "$build/setup" >"$work/out" 2>&1
}

# FS_IOC_SHUTDOWN with FS_GOING_FLAGS_NOLOGFLUSH: the file system stops at once, its log unflushed.
shutdown_fs() {
    python3 - "$mnt" <<'EOF'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.ioctl(fd, 0x8004587D, struct.pack("I", 2))
EOF
}

# Every file of the payload under its final name is the payload's, or absent; with "all", present.
check_files() {
    bad=0
    for f in "$build"/payload-content/*; do
        name=$(basename "$f")
        found=$(find "$mnt/m/drive_c" -type f -name "$name" 2>/dev/null | head -n 1)
        if [ -z "$found" ]; then
            [ "$1" = all ] && { echo "    missing: $name"; bad=1; }
        elif ! cmp -s "$f" "$found"; then
            echo "    DAMAGED: $found"
            bad=1
        fi
    done
    return $bad
}

# Temporary names left in the machine's drives, and the names the run lists hold.
temporaries() { find "$mnt/m/drive_c" -iname '*.tmp' 2>/dev/null | sort; }
listed() { cat "$mnt"/m/.temporaries/run-* 2>/dev/null | grep '^/' | sort -u || true; }

# How many name-giving calls a whole install makes.
fresh
install strace -f -qq -o "$work/count" -e trace=renameat2,linkat
calls=$(grep -cE '(renameat2|linkat)\(' "$work/count" || true)
[ "$calls" -gt 0 ] || { echo "loop-shutdown trials: the install made no rename or link (strace: $(head -c 300 "$work/out"))" >&2; exit 2; }
first=${2:-1}
last=${3:-$calls}
echo "loop-shutdown trials: an install makes $calls renames and links; holding each of $first..$last"

failed=0
k=$first
while [ "$k" -le "$last" ]; do
    fresh
    # The Kth rename or link waits 4 s before it is made; the file system goes down meanwhile.
    install strace -f -qq -o /dev/null -e trace=renameat2,linkat \
        -e inject=renameat2,linkat:delay_enter=4000000:when="$k" &
    runner=$!
    sleep 2
    shutdown_fs || true
    wait "$runner" || true
    umount "$mnt"
    mount -o loop "$image" "$mnt"
    problems=""
    check_files some || problems="$problems damaged-file"
    temporaries >"$work/found"
    listed >"$work/listed"
    unlisted=$(comm -23 "$work/found" "$work/listed" | tr '\n' ' ')
    [ -z "$unlisted" ] || problems="$problems unlisted:$unlisted"
    # The second run on the remounted image: complete, and nothing temporary left anywhere.
    if ! install; then problems="$problems second-run-failed"; fi
    check_files all || problems="$problems incomplete"
    left=$(temporaries)
    [ -z "$left" ] || problems="$problems left:$(echo "$left" | tr '\n' ' ')"
    if [ -n "$problems" ]; then
        echo "  call $k: FAILED:$problems"
        failed=1
    else
        echo "  call $k: cut, remounted, second run complete, no temporary left"
    fi
    k=$((k + 1))
done
[ "$failed" -eq 0 ] && echo "loop-shutdown trials: all passed" || echo "loop-shutdown trials: FAILURES"
exit "$failed"
