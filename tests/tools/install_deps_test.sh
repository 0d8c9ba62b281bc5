#!/usr/bin/env bash
# install-deps.sh against stand-ins for the package tools earlier on PATH: it installs what
# dpkg-query reports missing and nothing else, through sudo unless it runs as root, says so when
# another package manager holds the lock, and every apt-get call waits for that lock.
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
chmod +x "$scratch/bin"/*

readonly lock_message="Another package manager is running; waiting up to 5 minutes for it to finish."
readonly lock_timeout="-o DPkg::Lock::Timeout=300"

# run <what> <user id> <lock held> <installed packages>: the script's output in $scratch/out,
# its calls in $scratch/calls.
run() {
  local what=$1
  : >"$scratch/calls"
  if ! PATH="$scratch/bin:$PATH" USER_ID=$2 LOCK_HELD=$3 INSTALLED=$4 CALLS="$scratch/calls" \
    "$script" >"$scratch/out" 2>&1; then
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

finish "install-deps: all cases passed"
