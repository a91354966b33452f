#!/usr/bin/env bash
# Installs what is needed, builds the engine and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target model_file_roundtrip
./build/examples/model_file_roundtrip "${1:-/tmp/qorvel-model.dat}"
