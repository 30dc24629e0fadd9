#!/usr/bin/env bash
# Builds the installer and runs it on the default machine (W32_MACHINE, or
# ~/.local/share/lumivane-machine when unset): in windows when a desktop's display is reachable,
# else in this terminal (W32_FRONTEND=desktop|terminal forces one).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/prepare.sh setup  # the installer alone; scripts/run-tests.sh builds the rest
exec build/setup
