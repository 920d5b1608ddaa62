#!/usr/bin/env bash
# Runs every benchmark against a built tree; each prints its figures, the
# peer's figures from the same run and the ratio.
set -euo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/.."
for bench in logging/logging_bench search/search_bench sql/sql_service_bench; do
  if [ -x "$BUILD_DIR/bench/$bench" ]; then
    echo "== $bench"
    "$BUILD_DIR/bench/$bench"
  fi
done
for script in bench/*/run.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$BUILD_DIR"
done
for script in bench/*/*.mjs; do
  echo "== $script"
  node "$script" "$BUILD_DIR"
done
