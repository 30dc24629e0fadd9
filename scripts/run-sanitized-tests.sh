#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan CMAKE_EXTRA="-DLV_SANITIZE=ON" scripts/prepare.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The terminal, desktop and screen-reader tests read what the installer leaves on a screen; a leak report at its
# exit (the display libraries that SDL loads and unloads leave blocks LeakSanitizer cannot name)
# would scroll that away, so they run with leak detection off and every other sanitizer check on.
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E "^(TerminalTest|TerminalKeysTest|Keys/|DesktopTest|Choices/FrontEndChoiceTest|Dialogs/AtSpiReader)"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -R "^(TerminalTest|TerminalKeysTest|Keys/|DesktopTest|Choices/FrontEndChoiceTest|Dialogs/AtSpiReader)"
