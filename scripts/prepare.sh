#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing), then
# configures and builds into build/: the targets named (scripts/prepare.sh setup builds only the
# installer and what it is made from), or everything. Used by the two README commands and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config zlib1g-dev libsqlite3-dev libncurses-dev libgtest-dev
          liblnk-utils tmux locales sqlite3 clang libclang-rt-14-dev valgrind zip unzip strace
          libfreetype-dev libpng-dev libbrotli-dev fonts-liberation
          fontconfig fonts-wqy-microhei mmdebstrap binutils
          libx11-dev xvfb xauth xdotool x11-utils imagemagick openbox
          libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev weston wl-clipboard
          dbus at-spi2-core python3-pyatspi)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
