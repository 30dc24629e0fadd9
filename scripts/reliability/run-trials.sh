#!/bin/sh
# The long reliability trials, beyond what the test suite runs: build/setup killed at seeded
# random byte offsets (each rerun must leave no temporary file anywhere), disks that fill at
# random limits, the registry store killed during its writes (our trials and the registry's own
# reg-tool soak), and installers started together.
# Every trial prints what it did; rerun with the same seed to replay a failure.
#
# Usage: scripts/reliability/run-trials.sh BUILD_DIR [TRIALS] [SEED]
#   TRIALS  trials of each kind (default 60); SEED the random seed (default: from the clock,
#   printed); LV_POWERCUT_TRIALS the random power cuts of the 60-file payload (default 200). Needs build/test_reliability, build/setup and build/reg built, and sqlite3.
set -eu
build=${1:?usage: run-trials.sh BUILD_DIR [TRIALS] [SEED]}
trials=${2:-60}
# The power cuts on the 60-file payload: LV_POWERCUT_TRIALS random points (default 200).
powercuts=${LV_POWERCUT_TRIALS:-200}
seed=${3:-$(date +%s)}
here=$(cd "$(dirname "$0")/../.." && pwd)
test="$build/test_reliability"
[ -x "$test" ] || { echo "run-trials: $test is missing (make test_reliability)" >&2; exit 2; }
log=$(mktemp /tmp/lvtrials-XXXXXX.log)
echo "reliability trials: $trials of each kind, seed $seed; full output in $log"

failed=0
run() {
    name=$1
    shift
    start=$(date +%s)
    if "$@" >>"$log" 2>&1; then result=passed; else result=FAILED; failed=1; fi
    echo "  $name: $result in $(( $(date +%s) - start )) s"
}
trial() {
    filter=$1
    shift
    env LV_TRIALS="$trials" LV_SEED="$seed" "$@" "$test" --gtest_filter="$filter" --gtest_brief=0
}

run "killed during extraction ($trials random offsets, plus the edges)" \
    trial 'KilledExtraction.*'
run "disk full at random limits ($trials)" trial 'DiskFull.TheMachinesFaultAtRandomLimits'
run "registry store killed during writes ($trials)" trial 'RegistryKill.*'
run "registry reg-tool kill soak ($trials rounds)" sh "$here/tests/registry/kill-soak.sh" "$build" "$trials"
run "fault sweep: every host call of an install failed in turn, three kinds" \
    trial 'Kinds/FaultSweep.*' LV_SWEEP_STEP=1
run "power cuts at every sync point, and at $trials random points of the shipped payload and of 770 small files named on the committer thread" \
    trial 'PowerCut.*:-PowerCut.AtRandomPointsOfASixtyFilePayload'
run "power cuts at $powercuts random points of a 60-file payload" \
    trial 'PowerCut.AtRandomPointsOfASixtyFilePayload' LV_TRIALS="$powercuts"
run "two installers at once ($trials rounds)" trial 'ConcurrentInstall.*'
run "power cuts on a loop-mounted ext4 image (each rename and link held; skipped without root or a loop device)" \
    sh "$here/scripts/reliability/loop-shutdown-trials.sh" "$build"
run "four installers at once ($trials rounds)" trial 'ConcurrentInstall.*' LV_PARALLEL=4

# A summary drawn from the trials' own lines.
grep -E '^(power cuts|fault sweep|kill trials|disk-full trials|registry kill trials|concurrent installs|kill soak|loop-shutdown trials)' "$log" || true
echo "files the killed runs left behind, by folder (the reruns remove them):"
sed -n 's/.*left behind: \(.*\)\/[^/]* ([0-9]* bytes)$/    \1/p' "$log" | sort | uniq -c
# Every rerun after a kill must leave no temporary file anywhere in the machine folder.
clean=$(grep -c 'after the rerun: no temporary file' "$log" || true)
left=$(grep -c 'after the rerun: TEMPORARY FILES LEFT' "$log" || true)
echo "reruns after a kill that left no temporary file anywhere: $clean; that left some: $left"
[ "$left" -eq 0 ] && [ "$clean" -gt 0 ] || failed=1
[ "$failed" -eq 0 ] && echo "reliability trials: all passed" || echo "reliability trials: FAILURES, see $log"
exit "$failed"
