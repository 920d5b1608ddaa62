#!/usr/bin/env bash
# The guards' cost: SQL with the authorizer and limits vs a plain connection,
# transcribe with the scope check vs without, same run.
#   bench/guards/run.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target guards_bench >/dev/null
work="$build/bench-guards"
mkdir -p "$work/resources/models"
# The synthetic model runs the real loader, mel, encoder and decoder.
python3 "$root/tools/make_test_whisper_model.py" "$work/resources/models/ggml-base.en.bin" \
  --end 10.5 " And" " so" " my" " fellow" " Americans"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/guards/guards_bench" "$work" "${GUARDS_ROUNDS:-9}"
