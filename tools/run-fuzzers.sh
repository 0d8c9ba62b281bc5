#!/usr/bin/env bash
# Runs every libFuzzer target (*_fuzzer) in a build directory for a number of seconds each, seeded
# from tests/fuzz/corpus/<target>/ and with tests/fuzz/<target>.dict where there is one, and fails
# when any of them finds a crash or a broken invariant. New corpus entries go to a scratch
# directory unless --keep is given, then into the repository's.
#
#   tools/run-fuzzers.sh BUILD_DIR SECONDS [--keep]
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR SECONDS [--keep]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
build_dir=$1
seconds=$2
keep=0
[ "${3:-}" = "--keep" ] && keep=1
[ $# -le 3 ] || usage
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/tesserae-fuzz-run-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

shopt -s nullglob
fuzzers=("$build_dir"/*_fuzzer)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no *_fuzzer executables in $build_dir" >&2
  exit 1
fi

failed=()
for fuzzer in "${fuzzers[@]}"; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$source_dir/tests/fuzz/corpus/$name"
  mkdir -p "$scratch/$name/new" "$scratch/$name/artifacts"
  # libFuzzer writes new entries into the first corpus directory it is given.
  corpora=("$scratch/$name/new")
  if [ $keep -eq 1 ]; then
    mkdir -p "$seeds"
    corpora=("$seeds")
  elif [ -d "$seeds" ]; then
    corpora+=("$seeds")
  fi
  options=(-max_total_time="$seconds" -print_final_stats=1
           -artifact_prefix="$scratch/$name/artifacts/")
  dictionary="$source_dir/tests/fuzz/$name.dict"
  [ -f "$dictionary" ] && options+=(-dict="$dictionary")
  log="$scratch/$name/log"
  echo "== $name: ${seconds}s"
  if "$fuzzer" "${options[@]}" "${corpora[@]}" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/   /' || true
  else
    echo "   FAILED; the end of its log:"
    tail -n 40 "$log" | sed 's/^/   /'
    for artifact in "$scratch/$name/artifacts"/*; do
      mkdir -p "$build_dir/fuzz-artifacts"
      cp "$artifact" "$build_dir/fuzz-artifacts/"
      echo "   input kept as $build_dir/fuzz-artifacts/$(basename "$artifact")"
    done
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzzers ran clean"
