#!/usr/bin/env bash
# Recorder figures: CPU time and drift of sondrel over a recording on a
# private PulseAudio, beside parec (raw capture) and ffmpeg -f pulse (the same
# AAC) recording the same sources in the same run.
# Usage: bench/recorder/run.sh [build dir] [seconds, default 60] [busy loops, default 0]
set -euo pipefail
BUILD_DIR=${1:-build}
SECONDS_TO_RECORD=${2:-60}
cd "$(dirname "$0")/../.."
exec python3 bench/recorder/recorder_bench.py "$BUILD_DIR/sondrel" "$SECONDS_TO_RECORD" "${3:-0}"
