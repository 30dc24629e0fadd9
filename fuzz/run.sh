#!/bin/sh
# Runs the extraction fuzzer for SECONDS seconds (default 60) in a clang build of its own,
# starting from the seed corpus in fuzz/corpus (new inputs go to the build folder's corpus).
#   fuzz/run.sh SECONDS [more libFuzzer options]
# The build folder is build-fuzz beside fuzz/ unless LV_FUZZ_BUILD names another.
set -eu
seconds=${1:-60}
[ $# -gt 0 ] && shift
src=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_FUZZ_BUILD:-$src/build-fuzz}

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_FUZZ=ON -DLV_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target fuzz_extract -j "${LV_FUZZ_JOBS:-2}"

work="$build/fuzz-corpus"
mkdir -p "$work"
# A failure leaves the input that caused it in the build folder (crash-*, timeout-*, oom-*).
cd "$build"
exec ./fuzz_extract "$work" "$src/fuzz/corpus" -max_total_time="$seconds" -timeout=10 -max_len=65536 \
  -rss_limit_mb=2048 -print_final_stats=1 "$@"
