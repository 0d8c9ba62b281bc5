# Sourced by the shell tests here: a scratch folder that goes at exit, and failures counted so
# that every case runs and the test ends with all of them named.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Ends the test: 1 with the count when a case failed, else 0 with the line given.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
  fi
  echo "$1"
}
