#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need, when any is missing.
set -euo pipefail
packages=(cmake make g++ clang clang-format libclang-rt-14-dev pkg-config libgtest-dev libvterm-dev
          tmux zlib1g-dev libpng-dev)
# The second renderer the tests draw the written pictures with.
packages+=(ansilove)
# The window program: SDL2 and the console font it draws with; its tests run it under Xvfb.
packages+=(libsdl2-dev console-data xvfb xdotool x11-apps imagemagick python3)
# setxkbmap and xkbcomp: the window's tests type on German, French and US layouts.
packages+=(x11-xkb-utils)
# Full screen is a window manager's to give: the window's tests start evilwm for it; x11-utils
# reads windows' sizes and properties.
packages+=(evilwm x11-utils)
# The benchmark watches that window from an X client of its own: damage to it, keys through XTest.
packages+=(libx11-dev libxdamage-dev libxfixes-dev libxtst-dev)
# The install test checks the desktop entry and the picture types with their own tools.
packages+=(desktop-file-utils shared-mime-info)
case "${1:-}" in
  --screenshots) packages+=(xterm) ;;
  # The terminals of `make matrix`, the X tools that drive them, Mesa's software OpenGL for kitty
  # and alacritty, and a font with the block and line-drawing glyphs.
  --matrix) packages+=(x11-utils dbus-x11 libgl1-mesa-dri fonts-dejavu-core xterm rxvt-unicode
                       stterm kitty alacritty xfce4-terminal konsole screen) ;;
  # The web page (`make web`): Debian's Emscripten and the Node.js its tools run on; the page's
  # checks (in `make test`, --test) drive Debian's Chromium headless through puppeteer-core, which
  # npm installs into tests/web. Some builds of nodejs carry npm (and conflict with the npm
  # package); Debian's own does not.
  --web | --test)
    packages+=(emscripten nodejs chromium)
    # The keeping's tests: a terminal closed with a shell in it (xterm), coarse file times on FAT.
    [ "$1" = --test ] && packages+=(xterm dosfstools)
    command -v npm >/dev/null || packages+=(npm)
    ;;
esac
# The page's checks' Node modules (tests/web/node_modules, not in git), installed as
# package-lock.json pins them when missing or older than it.
web_checks="$(dirname "$0")/../tests/web"
install_web_checks() {
  [ "${1:-}" = --test ] || return 0
  if [ ! -d "$web_checks/node_modules" ] ||
    [ "$web_checks/package-lock.json" -nt "$web_checks/node_modules" ]; then
    echo "Installing the web page's checks' Node modules (npm ci in tests/web)"
    (cd "$web_checks" && npm ci --no-audit --no-fund)
    touch "$web_checks/node_modules"
  fi
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_web_checks "${1:-}"
  exit 0
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt (a desktop's automatic updates, a second build) may hold the package lock: wait for
# it up to five minutes rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=300)
if fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1; then
  echo "Another package manager is running; waiting up to 5 minutes for it to finish."
fi
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq || true
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq "${missing[@]}"
install_web_checks "${1:-}"
