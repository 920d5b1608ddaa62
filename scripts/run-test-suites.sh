#!/usr/bin/env bash
# Runs every test suite of a build directory, each to its end even when an
# earlier one failed, then prints one line per suite (result, count, time)
# and exits non-zero if any failed.
#
#   run-test-suites.sh [BUILD_DIR]
set -uo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

names=() results=() counts=() times=()
total_passed=0 total_failed=0

# count_<suite> LOG: prints "PASSED FAILED" read off the runner's own summary.
count_typecheck() { echo "0 0"; }
count_native() {
  # "100% tests passed, 0 tests failed out of 438"
  sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' "$1" | tail -1 |
    awk '{ print $1 - $2, $2 }'
}
count_ui() {
  # "      Tests  1119 passed (1119)" or "Tests  3 failed | 1116 passed (1119)"
  local line
  line=$(sed 's/\x1b\[[0-9;]*m//g' "$1" | grep -E '^\s*Tests\s' | tail -1)
  echo "$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)" \
    "$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)"
}
count_fuzz() {
  # run-fuzz.sh's "<target>: no finding" or "<target> found a failure: ..."
  echo "$(grep -cE '^[a-z_]+: no finding$' "$1")" "$(grep -cE '^[a-z_]+ found a failure' "$1")"
}
count_e2e() {
  # node --test's closing "# pass N" and "# fail N"
  echo "$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$1" | tail -1)" "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$1" | tail -1)"
}

run_suite() { # name make-target
  local name=$1 target=$2 log="$logs/$1.log" start end status passed failed
  echo "==== $name ===="
  start=$(date +%s)
  make --no-print-directory "$target" BUILD_DIR="$BUILD_DIR" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  end=$(date +%s)
  read -r passed failed < <(count_"$name" "$log")
  passed=${passed:-0} failed=${failed:-0}
  # A runner that died before its summary still fails its suite.
  if [ "$status" != 0 ] && [ "$failed" = 0 ]; then failed=1; fi
  names+=("$name")
  results+=("$([ "$status" = 0 ] && echo passed || echo FAILED)")
  if [ "$name" = typecheck ]; then counts+=("-"); else counts+=("$passed passed, $failed failed"); fi
  times+=("$((end - start)) s")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

run_suite typecheck typecheck
run_suite native test-native
run_suite ui test-ui
run_suite fuzz test-fuzz
run_suite e2e test-e2e

echo
echo "==== summary ===="
status=0
for i in "${!names[@]}"; do
  printf '%-10s %-7s %-28s %s\n' "${names[$i]}" "${results[$i]}" "${counts[$i]}" "${times[$i]}"
  [ "${results[$i]}" = passed ] || status=1
done
echo "tests: $total_passed passed, $total_failed failed"
exit $status
