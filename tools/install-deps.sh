#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need, when any is missing.
set -euo pipefail
packages=(cmake make g++ clang clang-format libclang-rt-14-dev pkg-config libgtest-dev libvterm-dev
          tmux)
# The window program: SDL2 and the console font it draws with; its tests run it under Xvfb.
packages+=(libsdl2-dev console-data xvfb xdotool x11-apps imagemagick)
if [ "${1:-}" = "--screenshots" ]; then
  packages+=(xvfb xterm imagemagick x11-apps xdotool)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq || true
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
