#!/usr/bin/env bash
# Runs every benchmark against a built tree; each prints its figures, the
# peer's figures from the same run and the ratio. A bench that fails is
# reported and the others still run; the exit status says whether any failed.
set -uo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/.."

failed=()
run() {
  local name=$1
  shift
  echo "== $name (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  "$@"
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "!! $name failed with status $status; going on"
    failed+=("$name")
  fi
}

for bench in logging/logging_bench search/search_bench sql/sql_service_bench; do
  if [ -x "$BUILD_DIR/bench/$bench" ]; then
    run "$bench" "$BUILD_DIR/bench/$bench"
  else
    echo "!! $bench is not built in $BUILD_DIR"
    failed+=("$bench")
  fi
done
for script in bench/*/run.sh; do
  run "$script" bash "$script" "$BUILD_DIR"
done
for script in bench/*/*.mjs; do
  run "$script" node "$script" "$BUILD_DIR"
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "== ${#failed[@]} bench(es) failed: ${failed[*]}"
  exit 1
fi
echo "== every bench finished"
