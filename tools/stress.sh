#!/usr/bin/env bash
# The suite again and again, to find the tests that fail without a fault.
#
#   tools/stress.sh run BUILD_DIR   repeats `ctest -j$(nproc) -LE soak` in BUILD_DIR STRESS_RUNS
#                                   times (20), stopping at the first failure and printing its
#                                   output; STRESS_LOAD=1 runs it under the load below,
#                                   STRESS_CORES=N on the first N cores alone (taskset), the load
#                                   with it; STRESS_JOBS tests at a time in place of nproc; extra
#                                   ctest arguments: STRESS_CTEST_ARGS.
#   tools/stress.sh load            the load alone, until it is stopped: a busy loop on half the
#                                   cores this process may use, and a writer flushing 64 MiB files
#                                   (STRESS_WRITE_MIB) to the temporary folder's disk, the one the
#                                   tests' folders are on.
set -euo pipefail

usage() {
  echo "usage: $0 run BUILD_DIR | $0 load" >&2
  exit 2
}

# Runs the load in the foreground; its children die with it.
load() {
  local cores busy folder mib
  cores=$(nproc)
  busy=$(((cores + 1) / 2))
  mib=${STRESS_WRITE_MIB:-64}
  folder=$(mktemp -d "${TMPDIR:-/tmp}/tesserae-stress-XXXXXX")
  local children=()
  # shellcheck disable=SC2317  # called through the trap
  stop() {
    trap - EXIT INT TERM
    kill "${children[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$folder"
  }
  trap stop EXIT
  trap 'exit 0' INT TERM
  for ((i = 0; i < busy; i++)); do
    (while :; do :; done) &
    children+=($!)
  done
  (
    while :; do
      dd if=/dev/zero of="$folder/big" bs=1M count="$mib" conv=fsync status=none
      rm -f "$folder/big"
    done
  ) &
  children+=($!)
  echo "stress: load of $busy busy loops on $cores cores and a writer of $mib MiB at a time" >&2
  wait
}

run() {
  local build=$1 runs=${STRESS_RUNS:-20}
  [ -f "$build/CTestTestfile.cmake" ] || {
    echo "stress: $build holds no tests" >&2
    exit 2
  }
  if [ -n "${STRESS_CORES:-}" ] && [ -z "${STRESS_PINNED:-}" ]; then
    local list
    list=$(seq -s, 0 $((STRESS_CORES - 1)))
    echo "stress: on cores $list" >&2
    STRESS_PINNED=1 exec taskset -c "$list" "$0" run "$build"
  fi
  if [ "${STRESS_LOAD:-0}" = 1 ]; then
    "$0" load &
    stress_load=$!
    trap 'kill "$stress_load" 2>/dev/null; wait "$stress_load" 2>/dev/null || true' EXIT
  fi
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/tesserae-stress-log-XXXXXX")
  local jobs
  jobs=${STRESS_JOBS:-$(nproc)}
  for ((run = 1; run <= runs; run++)); do
    local started=$SECONDS
    # shellcheck disable=SC2086  # the extra arguments are words
    if (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE soak \
      ${STRESS_CTEST_ARGS:-}) >"$log" 2>&1; then
      echo "stress: run $run of $runs passed in $((SECONDS - started)) s:" \
        "$(grep -o '[0-9]*% tests passed.*' "$log" || true)"
    else
      echo "stress: run $run of $runs FAILED after $((SECONDS - started)) s; its output:"
      cat "$log"
      echo "stress: the first failure came in run $run of $runs:"
      sed -n '/The following tests FAILED/,$p' "$log"
      rm -f "$log"
      exit 1
    fi
  done
  rm -f "$log"
  echo "stress: $runs of $runs runs passed"
}

case "${1:-}" in
  load) load ;;
  run)
    [ $# -eq 2 ] || usage
    run "$2"
    ;;
  *) usage ;;
esac
