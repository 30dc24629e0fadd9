#!/usr/bin/env bash
# Builds the installer and runs it in this terminal on the default machine
# (W32_MACHINE, or ~/.local/share/lumivane-machine when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/prepare.sh
exec build/setup
