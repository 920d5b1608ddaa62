#!/usr/bin/env bash
# Runs every native test suite of a build directory. Tests that need a display
# get a virtual one; credential tests bring their own session bus and keyring.
set -euo pipefail
BUILD_DIR=${1:-build}
cd "$(dirname "$0")/.."
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent}
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
