#!/usr/bin/env bash
# Runs `make test` while every core is kept busy, to show the suites do not
# depend on an idle machine.
#
#   check-under-load.sh [RUNS] [WORKERS]
#
# RUNS (default 1) runs in a row, each must pass; WORKERS (default nproc)
# busy loops at normal priority, started before the first run and stopped on
# exit, whatever way the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
workers=${2:-$(nproc)}

hogs=()
stop_hogs() {
  if ((${#hogs[@]})); then
    kill "${hogs[@]}" 2>/dev/null || true
    wait "${hogs[@]}" 2>/dev/null || true
  fi
  hogs=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM

# Build first, quietly loaded, so the runs time the tests rather than the compiler.
make build

for ((i = 0; i < workers; i++)); do
  sh -c 'while :; do :; done' &
  hogs+=($!)
done
echo "check-under-load: $workers busy workers, load average $(cut -d' ' -f1-3 /proc/loadavg)"

for ((run = 1; run <= runs; run++)); do
  start=$(date +%s)
  if ! make test; then
    echo "check-under-load: run $run of $runs FAILED after $(($(date +%s) - start)) s (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    exit 1
  fi
  echo "check-under-load: run $run of $runs passed in $(($(date +%s) - start)) s (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
