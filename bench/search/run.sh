#!/usr/bin/env bash
# The balanced query mix and the index size over its life, against FTS5
# (search_bench runs from run-all.sh by name).
set -euo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/../.."
exec "$BUILD_DIR/bench/search/balanced_bench" "${@:2}"
