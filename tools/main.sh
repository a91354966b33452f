#!/usr/bin/env bash
# The main job: a first, non-interactive calibration of the shipped simulated
# proofing display (calibrator/cli/SimulatedDisplay.plist: a bluish native
# white, channel gammas 2.35/2.05/2.25, a 10-bit path) with a simulated i1Pro
# at medium noise, in a scratch home. Installs only the packages it builds and
# runs with (tools/deps.sh main; the test toolchain is the test command's),
# builds only the command-line front in Release into its own build folder,
# runs it and prints its closing report. The exit status is the calibrator's: 0 succeeded,
# 1 failed, 2 validation failed, 3 cancelled, 4 calibrated but validation cancelled.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh main
build=${QV_MAIN_BUILD_DIR:-build-main}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_EXAMPLES=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" --target qorvel-calibrate -j "${QV_MAIN_JOBS:-$(nproc)}"

home=$(mktemp -d /tmp/qorvel-main.XXXXXX)
# The shipped set-up file is used as it is: it names its factory profile
# beside itself, and the panel's state is kept in the scratch home's state
# folder ($XDG_STATE_HOME/Qorvel/Displays), never in the checkout.
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CONFIG_HOME="$home/.config"
export XDG_STATE_HOME="$home/.local/state"
export XDG_CACHE_HOME="$home/.cache"
export QORVEL_SYSTEM_ROOT="$home/system"
export QORVEL_DISPLAYS="$PWD/calibrator/cli/SimulatedDisplay.plist"
export QORVEL_SYSLOG_FILE="$home/system.log"
echo "== First calibration of the simulated proofing display (scratch home $home)"
set +e
"$build/calibrator/cli/qorvel-calibrate" --yes --sim-instrument i1pro --noise medium --seed 7 calibrate
status=$?
set -e
echo "Scratch home kept for inspection: $home"
exit $status
