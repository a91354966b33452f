#!/usr/bin/env bash
# The slower, optimised configuration for measuring by hand: gcc -O2, and every
# benchmark run in full. Extra arguments go to each benchmark program
# (for example --benchmark_filter=Simplex).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
