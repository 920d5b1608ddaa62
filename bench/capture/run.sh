#!/usr/bin/env bash
# Live capture figures: time in the input callback against the block's
# duration while loop passes run, and Transcribe-to-event latency.
# Usage: bench/capture/run.sh [build dir] [seconds of input] [pace, 1 = real time]
set -euo pipefail
BUILD_DIR=${1:-build}
SECONDS_OF_INPUT=${2:-60}
PACE=${3:-1}
cd "$(dirname "$0")/../.."
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 tools/make_test_whisper_model.py "$WORK/hello.bin" --end 1.0 " hello"
"$BUILD_DIR/bench/capture/capture_bench" "$WORK/hello.bin" "$WORK" "$SECONDS_OF_INPUT" "$PACE"
