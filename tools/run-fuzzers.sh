#!/usr/bin/env bash
# Runs every libFuzzer target (*_fuzzer) in a build directory for a number of seconds each, seeded
# from tests/fuzz/corpus/<target>/ and with tests/fuzz/<target>.dict where there is one, and fails
# when any of them finds a crash or a broken invariant. The targets run side by side, as many at a
# time as there are processors (FUZZ_JOBS to say otherwise), so that each still gets its seconds of
# a whole processor. A target's report comes whole when it ends: its figures, or when it failed its
# exit status, its log without the progress lines, the input that failed it and where the whole log
# is kept. New corpus entries go to a scratch directory unless --keep is given, then into the
# repository's.
#
#   [FUZZ_JOBS=N] tools/run-fuzzers.sh BUILD_DIR SECONDS [--keep]
set -euo pipefail

usage() {
  echo "usage: [FUZZ_JOBS=N] $0 BUILD_DIR SECONDS [--keep]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
build_dir=$1
seconds=$2
keep=0
[ "${3:-}" = "--keep" ] && keep=1
[ $# -le 3 ] || usage
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
jobs=${FUZZ_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || usage

source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/tesserae-fuzz-run-XXXXXX)

# Each target runs under a watcher, a subshell that writes "STATUS NAME" to the pipe "ended" when
# the target ends: bash's own record of background jobs may drop one that a signal ended before
# it was waited for. The running targets by name, their watchers' process ids, so that an
# interrupt or a failure of this script ends them before their scratch directory goes.
mkfifo "$scratch/ended"
exec 3<>"$scratch/ended"
declare -A running=()
finish() {
  local name
  for name in "${!running[@]}"; do
    kill "${running[$name]}" 2>/dev/null || true
    [ -f "$scratch/$name/pid" ] && kill "$(cat "$scratch/$name/pid")" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

shopt -s nullglob
fuzzers=()
for fuzzer in "$build_dir"/*_fuzzer; do
  if [ -x "$fuzzer" ]; then fuzzers+=("$fuzzer"); fi
done
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no *_fuzzer executables in $build_dir" >&2
  exit 1
fi
[ "$jobs" -le ${#fuzzers[@]} ] || jobs=${#fuzzers[@]}
echo "${#fuzzers[@]} fuzzers, ${seconds}s each, $jobs at a time"

start() {
  local fuzzer=$1 name seeds dictionary
  name=$(basename "$fuzzer")
  seeds="$source_dir/tests/fuzz/corpus/$name"
  mkdir -p "$scratch/$name/new" "$scratch/$name/artifacts"
  # libFuzzer writes new entries into the first corpus directory it is given.
  local corpora=("$scratch/$name/new")
  if [ $keep -eq 1 ]; then
    mkdir -p "$seeds"
    corpora=("$seeds")
  elif [ -d "$seeds" ]; then
    corpora+=("$seeds")
  fi
  local options=(-max_total_time="$seconds" -print_final_stats=1
                 -artifact_prefix="$scratch/$name/artifacts/")
  dictionary="$source_dir/tests/fuzz/$name.dict"
  [ -f "$dictionary" ] && options+=(-dict="$dictionary")
  local log="$scratch/$name/log"
  (
    "$fuzzer" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 </dev/null 3>&- &
    echo $! >"$scratch/$name/pid"
    status=0
    wait $! || status=$?
    echo "$status $name" >&3
  ) 2>>"$log" &
  running[$name]=$!
}

# Prints what one target did, all at once, so that the reports of targets side by side never mix.
report() {
  local name=$1 status=$2 log="$scratch/$1/log"
  if [ "$status" -eq 0 ]; then
    echo "== $name: ${seconds}s, clean"
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/   /' || true
    return
  fi
  echo "== $name: ${seconds}s, FAILED with exit status $status; its log, but for the progress lines:"
  grep -v -E '^#[0-9]+[[:space:]]' "$log" | tail -n 100 | sed 's/^/   /' || true
  local artifact
  for artifact in "$scratch/$name/artifacts"/*; do
    mkdir -p "$build_dir/fuzz-artifacts"
    cp "$artifact" "$build_dir/fuzz-artifacts/"
    echo "   input kept as $build_dir/fuzz-artifacts/$(basename "$artifact")"
  done
  echo "   its whole log: $build_dir/fuzz-logs/$name.log"
  mkdir -p "$build_dir/fuzz-logs"
  cp "$log" "$build_dir/fuzz-logs/$name.log"
  failed+=("$name (exit status $status)")
}

failed=()
next=0
while [ $next -lt ${#fuzzers[@]} ] || [ ${#running[@]} -gt 0 ]; do
  while [ $next -lt ${#fuzzers[@]} ] && [ ${#running[@]} -lt "$jobs" ]; do
    start "${fuzzers[$next]}"
    next=$((next + 1))
  done
  read -r status name <&3
  wait "${running[$name]}" || true
  unset "running[$name]"
  report "$name" "$status"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzzers ran clean"
