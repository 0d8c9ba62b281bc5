#!/usr/bin/env bash
# Installs the Debian packages one command needs, those of them that are missing, with one apt-get
# install. A mode per command:
#   --build        building and running build/tesserae (`make build`, `make run`)
#   --window       that and tesserae-vga alongside it (`make run-vga`)
#   --web          the web page (`make web`)
#   --test         all of `make test` (the three programs, the test tools, the page's checks);
#                  also what `make format`, `make soak` and `make fuzz` need
#   --bench        `make bench`
#   --matrix       `make matrix`: the terminals and the X tools that drive them
#   --screenshots  tools/screenshots.sh
# Without a mode: --test and --bench together, everything the development commands need.
set -euo pipefail

packages=()
node_modules=no
add() {
  local p
  for p; do [[ " ${packages[*]} " == *" $p "* ]] || packages+=("$p"); done
}

# build/tesserae, Release: zlib unpacks the console font, libpng writes --write's PNGs.
build() { add g++ cmake make pkg-config zlib1g-dev libpng-dev; }
# tesserae-vga, built alongside whenever SDL2 is found; its icons are drawn at build time with
# console-data's font, which it draws with too (as does the terminal program's --write to .png).
window() { build; add libsdl2-dev console-data; }
# The page: Debian's Emscripten and the Node.js its tools run on; its build unpacks the console
# font into the page.
web() { add cmake make console-data emscripten nodejs; }
# The page's checks and the benchmark's page rows drive Debian's Chromium headless through
# puppeteer-core, which npm installs into tests/web. Some builds of nodejs carry npm (and conflict
# with the npm package); Debian's own does not.
page_checks() {
  add chromium
  command -v npm >/dev/null || add npm
  node_modules=yes
}
# A virtual X server, the tools that type into its windows, and its screenshots.
x_session() { add xvfb xdotool x11-apps imagemagick x11-utils; }

# Everything `make test` runs: the three programs, their tests, the page's checks.
tests() {
  window
  web
  page_checks
  x_session
  # The sanitizers' and the fuzzers' compiler and runtime, the formatting check, GoogleTest;
  # libvterm, the screen the pseudo-terminal tests read; the end-to-end tests' tmux; ansilove, the
  # second renderer the written pictures are drawn with; python3 for the window's tests.
  add clang clang-format libclang-rt-14-dev libgtest-dev libvterm-dev tmux ansilove python3
  # setxkbmap and xkbcomp: the window's tests type on German, French and US layouts. Full screen
  # is a window manager's to give: they start evilwm for it.
  add x11-xkb-utils evilwm
  # The install test checks the desktop entry and the picture types with their own tools.
  add desktop-file-utils shared-mime-info
  # The keeping's tests: a terminal closed with a shell in it (xterm), coarse file times on FAT
  # (through fusefat where the kernel has no vfat).
  add xterm dosfstools fusefat
}
# The benchmark's rows: the terminal program's output replayed through libvterm, the PNG export
# beside ansilove's, tesserae-vga watched under an Xvfb of its own from an X client (damage to the
# window, keys through XTest), and the page.
bench() {
  window
  web
  page_checks
  add libvterm-dev ansilove xvfb libx11-dev libxdamage-dev libxfixes-dev libxtst-dev
}

mode=${1:-}
case $mode in
  --build) build ;;
  --window) window ;;
  --web) web ;;
  --test) tests ;;
  --bench) bench ;;
  "") tests; bench ;;
  # The terminals of `make matrix`, Mesa's software OpenGL for kitty and alacritty, and a font with
  # the block and line-drawing glyphs.
  --matrix)
    build
    x_session
    add dbus-x11 libgl1-mesa-dri fonts-dejavu-core xterm rxvt-unicode stterm kitty alacritty \
        xfce4-terminal konsole screen
    ;;
  --screenshots)
    build
    x_session
    add xterm fonts-dejavu-core
    ;;
  *)
    echo "usage: $0 [--build | --window | --web | --test | --bench | --matrix | --screenshots]" >&2
    exit 2
    ;;
esac

# The page's checks' Node modules (tests/web/node_modules, not in git), installed as
# package-lock.json pins them when missing or older than it.
web_checks="$(dirname "$0")/../tests/web"
install_web_checks() {
  [ "$node_modules" = yes ] || return 0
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
  install_web_checks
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
install_web_checks
