#!/usr/bin/env bash
# End-to-end tests: the real executable under Xvfb, driven by WebKitWebDriver.
# Each test file starts its own display, session bus and temp directories.
set -euo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/.."
export OSTREL_BINARY="$PWD/$BUILD_DIR/ostrel"
node --test --test-concurrency=1 native/tests/e2e/
