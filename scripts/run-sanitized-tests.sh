#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan CMAKE_EXTRA="-DLV_SANITIZE=ON" scripts/prepare.sh
# A sanitizer report ends the process with an exit code of its own, 23, which no program of ours
# gives: a report can never pass for the installer's exit code 1 after its error box.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:exitcode=23"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=23"
# The terminal, desktop and screen-reader tests read what the installer leaves on a screen; a leak report at its
# exit (the display libraries loaded at run time keep blocks LeakSanitizer cannot name)
# would scroll that away, so they run with leak detection off and every other sanitizer check on;
# so do the runs that end because their display went away (the dead connection's objects are
# deliberately never touched again, not even to be freed).
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E "^(TerminalTest|TerminalKeysTest|Keys/|DesktopTest|Choices/FrontEndChoiceTest|WaylandTest|Lost/|MissingLibraryTest|Dialogs/AtSpiReader)"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=23" \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -R "^(TerminalTest|TerminalKeysTest|Keys/|DesktopTest|Choices/FrontEndChoiceTest|WaylandTest|Lost/|MissingLibraryTest|Dialogs/AtSpiReader)"
