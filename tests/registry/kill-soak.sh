#!/bin/sh
# A longer crash soak than the test suite runs: reg add loops on one machine are killed with
# SIGKILL at random moments, again and again; after every kill the store must pass SQLite's
# integrity check and every value must hold one whole write.
# Usage: tests/registry/kill-soak.sh BUILD_DIR [ROUNDS]     (needs the sqlite3 command)
set -eu
build=${1:?usage: kill-soak.sh BUILD_DIR [ROUNDS]}
rounds=${2:-50}
reg="$build/reg"
machine=$(mktemp -d /tmp/lvsoak-XXXXXX)
trap 'rm -rf "$machine"' EXIT
export W32_MACHINE="$machine"
unset W32_TRACE

"$reg" add 'HKCU\Software\Soak' /v Value /t REG_BINARY /d 00 /f >/dev/null
writer() {
    i=0
    while :; do
        byte=$(printf '%02x' $((i % 256)))
        data=$(printf "%0512d" 0 | sed "s/0/$byte/g")
        "$reg" add 'HKCU\Software\Soak' /v Value /t REG_BINARY /d "$data" /f >/dev/null || exit 1
        "$reg" add "HKCU\\Software\\Soak\\K$((i % 7))\\Deep" /v n /t REG_DWORD /d $i /f >/dev/null || exit 1
        i=$((i + 1))
    done
}

round=1
while [ "$round" -le "$rounds" ]; do
    writer & a=$!
    writer & b=$!
    sleep "0.$(( (round * 37) % 9 + 1 ))"
    # Kill the writers and whatever reg process each has running at this moment.
    for p in $a $b; do
        kill -STOP "$p" 2>/dev/null || true
        for child in $(ps -o pid= --ppid "$p"); do kill -KILL "$child" 2>/dev/null || true; done
        kill -KILL "$p" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    check=$(sqlite3 -cmd '.timeout 10000' "$machine/registry.db" 'PRAGMA integrity_check')
    if [ "$check" != ok ]; then
        echo "round $round: integrity check failed: $check" >&2
        exit 1
    fi
    line=$("$reg" query 'HKCU\Software\Soak' /v Value | sed -n 's/^    Value    REG_BINARY    //p')
    first=$(printf '%s' "$line" | cut -c1-2)
    if [ -z "$line" ] || [ -n "$(printf '%s' "$line" | sed "s/$first//g")" ]; then
        echo "round $round: torn value: $line" >&2
        exit 1
    fi
    round=$((round + 1))
done
echo "kill soak: $rounds rounds, store intact"
