#!/usr/bin/env bash
# install-deps.sh against stand-ins for the package tools earlier on PATH: each mode installs what
# its command needs (--build nothing of the test rig) and, of that, what dpkg-query reports missing,
# each package once, in one apt-get call; through sudo unless it runs as root; it says so when
# another package manager holds the lock, and every apt-get call waits for that lock; with --test
# and --bench it installs the web page's checks' Node modules when they are missing or older than
# the lock file. And each make command asks for its own mode before it builds anything.
#   tests/tools/install_deps_test.sh <install-deps.sh>
set -uo pipefail

script=$(realpath "${1:?usage: $0 <install-deps.sh>}")
source "$(dirname "${BASH_SOURCE[0]}")/test_support.sh"

# The stand-ins: packages in $INSTALLED are installed (all of them for "all"); the lock is held when $LOCK_HELD is 1;
# id -u gives $USER_ID; apt-get and sudo write their arguments to $scratch/calls.
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
for word in $INSTALLED; do
  [[ "$word" == all || "$word" == "${!#}" ]] && printf 'install ok installed' && exit 0
done
exit 1
STUB
cat >"$scratch/bin/fuser" <<'STUB'
#!/usr/bin/env bash
[ "$LOCK_HELD" = 1 ]
STUB
cat >"$scratch/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$USER_ID"
STUB
cat >"$scratch/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$scratch/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo" >>"$CALLS"
exec "$@"
STUB
cat >"$scratch/bin/npm" <<'STUB'
#!/usr/bin/env bash
echo "npm $* in $PWD" >>"$CALLS"
[ "$1" = ci ] && rm -rf node_modules && mkdir node_modules
STUB
chmod +x "$scratch/bin"/*

readonly lock_message="Another package manager is running; waiting up to 5 minutes for it to finish."
readonly lock_timeout="-o DPkg::Lock::Timeout=300"

# A copy of the script in a tree of its own, whose tests/web (the page's checks' Node modules) it
# looks after: the stand-in npm never touches the real one.
mkdir -p "$scratch/tree/tools" "$scratch/tree/tests/web"
cp "$script" "$scratch/tree/tools/install-deps.sh"
under_test="$scratch/tree/tools/install-deps.sh"
web="$scratch/tree/tests/web"
mkdir "$web/node_modules"
touch -d '2001-01-01' "$web/package-lock.json"

# run <what> <user id> <lock held> <installed packages> [argument]: the copy gets the argument; its
# output in $scratch/out, its calls in $scratch/calls.
run() {
  local what=$1
  : >"$scratch/calls"
  if ! PATH="$scratch/bin:$PATH" USER_ID=$2 LOCK_HELD=$3 INSTALLED=$4 CALLS="$scratch/calls" \
    "$under_test" ${5:+"$5"} >"$scratch/out" 2>&1; then
    fail "$what: the script failed:"
    cat "$scratch/out"
  fi
}

# Every apt-get call carries the lock timeout, and both update and install were called.
check_apt_calls() {
  local what=$1
  grep -Eq '^apt-get( .*)? update( |$)' "$scratch/calls" || fail "$what: no apt-get update"
  grep -Eq '^apt-get( .*)? install ' "$scratch/calls" || fail "$what: no apt-get install"
  while read -r call; do
    [[ "$call" == apt-get* && "$call" != *"$lock_timeout"* ]] &&
      fail "$what: apt-get without the lock timeout: $call"
  done <"$scratch/calls"
}

what="as root, with the lock held and cmake installed"
run "$what" 0 1 cmake
grep -qF "$lock_message" "$scratch/out" || fail "$what: no word of the wait: $(cat "$scratch/out")"
check_apt_calls "$what"
grep -q '^sudo' "$scratch/calls" && fail "$what: sudo as root"
install=$(grep -E '^apt-get( .*)? install ' "$scratch/calls")
[[ " $install " == *" tmux "* ]] || fail "$what: tmux, missing, not installed: $install"
[[ " $install " == *" cmake "* ]] && fail "$what: cmake, installed, installed again: $install"

what="as a user, with the lock free"
run "$what" 1000 0 ""
grep -qF "$lock_message" "$scratch/out" && fail "$what: a wait announced with the lock free"
check_apt_calls "$what"
[ "$(grep -c '^sudo' "$scratch/calls")" = "$(grep -c '^apt-get' "$scratch/calls")" ] ||
  fail "$what: apt-get not through sudo: $(cat "$scratch/calls")"

what="with everything installed"
run "$what" 0 1 all
[ -s "$scratch/calls" ] && fail "$what: apt-get called: $(cat "$scratch/calls")"

# <mode> | <packages it must install> | <packages it must not>, with nothing installed; "rig" stands
# for the test rig (X server, window manager, renderers, tmux, the sanitizers' runtime, GoogleTest),
# which --build, --window and --web never install; no argument is every development command's set.
rig="xvfb xdotool imagemagick evilwm ansilove tmux clang libclang-rt-14-dev libgtest-dev libvterm-dev xterm"
while IFS='|' read -r mode wanted unwanted; do
  mode=${mode// /}
  what="${mode:-no mode} with nothing installed"
  run "$what" 0 0 "" "$mode"
  installs=$(grep -cE '^apt-get( .*)? install ' "$scratch/calls")
  [ "$installs" = 1 ] || { fail "$what: $installs apt-get install calls"; continue; }
  install=$(grep -E '^apt-get( .*)? install ' "$scratch/calls")
  install=${install##*install -y -qq }
  for package in ${wanted//rig/$rig}; do
    [[ " $install " == *" $package "* ]] || fail "$what: $package not installed: $install"
  done
  for package in ${unwanted//rig/$rig}; do
    [[ " $install " == *" $package "* ]] && fail "$what: $package installed: $install"
  done
  repeated=$(tr ' ' '\n' <<<"$install" | sort | uniq -d | tr '\n' ' ')
  [ -z "$repeated" ] || fail "$what: installed twice: $repeated"
done <<'MODES'
--build  | g++ cmake make pkg-config zlib1g-dev libpng-dev | rig libsdl2-dev console-data emscripten nodejs chromium
--window | g++ cmake libpng-dev libsdl2-dev console-data | rig emscripten chromium
--web    | cmake make emscripten nodejs console-data | rig g++ libsdl2-dev chromium
--test   | g++ libsdl2-dev emscripten chromium clang-format fusefat dosfstools rig | libxdamage-dev kitty
--bench  | libsdl2-dev emscripten chromium libvterm-dev ansilove xvfb libx11-dev libxdamage-dev libxtst-dev | evilwm tmux libgtest-dev clang kitty
--matrix | g++ xvfb xdotool x11-apps imagemagick xterm kitty alacritty screen | libsdl2-dev emscripten chromium libgtest-dev
         | rig libsdl2-dev emscripten chromium libxdamage-dev | kitty alacritty
MODES

what="--window with the terminal program's packages installed"
run "$what" 0 0 "g++ cmake make pkg-config zlib1g-dev libpng-dev" --window
install=$(grep -E '^apt-get( .*)? install ' "$scratch/calls")
[ "${install##*install -y -qq }" = "libsdl2-dev console-data" ] || fail "$what: $install"

what="a mode that does not exist"
: >"$scratch/calls"
PATH="$scratch/bin:$PATH" USER_ID=0 LOCK_HELD=0 INSTALLED="" CALLS="$scratch/calls" \
  "$under_test" --tset >"$scratch/out" 2>&1
status=$?
[ "$status" = 2 ] || fail "$what: ended with $status"
grep -q '^usage:' "$scratch/out" || fail "$what: no usage: $(cat "$scratch/out")"
[ -s "$scratch/calls" ] && fail "$what: called $(cat "$scratch/calls")"

# The page's checks' Node modules, in the copy's tests/web.
# <argument> <node_modules: missing, older or newer than package-lock.json> <npm ci expected>
while read -r argument modules expected; do
  what="$argument, the Node modules $modules"
  rm -rf "$web/node_modules"
  case $modules in
    older) mkdir "$web/node_modules" && touch -d '2001-01-01' "$web/node_modules" ;;
    newer) mkdir "$web/node_modules" && touch -d '2001-01-01' "$web/package-lock.json" ;;
  esac
  run "$what" 0 0 all "${argument#none}"
  touch "$web/package-lock.json"
  if [ "$expected" = yes ]; then
    grep -qxF "npm ci --no-audit --no-fund in $(realpath "$web")" "$scratch/calls" ||
      fail "$what: no npm ci in tests/web: $(cat "$scratch/calls")"
  else
    grep -q '^npm' "$scratch/calls" && fail "$what: npm called: $(cat "$scratch/calls")"
  fi
done <<'CASES'
--test missing yes
--test older yes
--test newer no
--bench missing yes
none missing yes
--web missing no
--build missing no
CASES

# Each make command names its mode in the first install-deps call, which comes before anything is
# configured or built (make -n prints the commands without running them).
root=$(dirname "$script")/..
while read -r goal mode; do
  commands=$(cd "$root" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n "$goal" 2>&1) ||
    { fail "make -n $goal failed: $commands"; continue; }
  first=$(grep -m1 -nE 'install-deps\.sh|cmake' <<<"$commands")
  [[ "$first" == *"tools/install-deps.sh $mode" ]] ||
    fail "make $goal: the first of install-deps and cmake is not install-deps.sh $mode: $first"
done <<'GOALS'
run --build
build --build
install --build
run-vga --window
web --web
run-web --web
test --test
format --test
fuzz --test
bench --bench
matrix --matrix
GOALS

finish "install-deps: all cases passed"
