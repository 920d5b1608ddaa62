#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own
# and runs each for FUZZ_SECONDS (default 60), starting from the seeds in
# native/fuzz/seeds/<target> and keeping what it finds in <dir>/corpus/<target>.
# A crash, abort or sanitizer report ends that target's run with the input
# saved in <dir>/artifacts/; the other targets still run, and the script fails.
#   scripts/run-fuzz.sh [build-dir]          (default: build-fuzz)
set -euo pipefail
BUILD_DIR=${1:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzz: the fuzz targets are built with clang, and no clang++ is on PATH: run 'scripts/install-deps.sh fuzz' (or apt-get install clang libclang-rt-dev) first." >&2
  exit 1
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON >/dev/null
fi
targets=(page_message_fuzz model_check_fuzz)
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
mkdir -p "$BUILD_DIR/artifacts"
failed=0
for target in "${targets[@]}"; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${SECONDS_EACH} s)"
  # The speech library leaks what a refused model had allocated; leaks are
  # not what these targets look for.
  log="$BUILD_DIR/artifacts/$target.log"
  status=0
  ASAN_OPTIONS=detect_leaks=0 "$BUILD_DIR/native/fuzz/$target" -max_total_time="$SECONDS_EACH" \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$target-" "$corpus" "native/fuzz/seeds/$target" \
    >"$log" 2>&1 || status=$?
  grep -E '^(Done|stat::(average_exec_per_sec|peak_rss_mb))' "$log" || true
  # Undefined behaviour is reported and run on; in our own code it fails the
  # run (the speech library's own reports are left to it).
  if grep 'runtime error' "$log" | grep -v '_deps/' | grep -q .; then status=1; fi
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5 || true
    echo "$target found a failure: $log and $BUILD_DIR/artifacts/"
    failed=1
  else
    echo "$target: no finding"
  fi
done
exit $failed
