#!/usr/bin/env bash
# Builds qorvel-calibrate and the calibrator's and the platform layer's test
# programs under ThreadSanitizer (clang, its own build folder: it cannot share
# one with the AddressSanitizer build), runs the property lists' rows of
# threads there (copies of one tree changed in threads of their own, lists
# read by two threads at once through the lists qvpPlistParse keeps, files
# read by two threads at once through the lists kept of files), the
# calibrator's cancel rows (among them the row that makes the cancel's
# message meet the task's,
# CalibratorCommandLineTest.TheReportTellsEachOutcomeWithItsExitStatus), then
# the cancel sweep (tools/cancel_sweep.py): `calibrate`, `check` and
# `lightbox auto-set`, each cancelled by SIGINT, SIGTERM and SIGHUP after each
# line of its output, ThreadSanitizer halting on its first report.
# Ends with the wall and CPU time of each stage.
#
#   bash tools/tsan_cancel_sweep.sh            # all of it
#   QV_TSAN_JOBS=3 bash tools/tsan_cancel_sweep.sh
#   QV_TSAN_SWEEP_ARGS="--commands check --signals INT" bash tools/tsan_cancel_sweep.sh
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_TSAN_JOBS:-$(nproc)}
build=${QV_TSAN_BUILD_DIR:-build-tsan}
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

. tools/stages.sh

stage configure env CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DQV_SANITIZE_THREAD=ON -DQV_WERROR=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=OFF -DQV_BUILD_EXAMPLES=OFF \
  "-DQV_HARNESS_COMPILE_OPTIONS=-O0;-g0"
stage build cmake --build "$build" -j "$jobs" --target qorvel-calibrate test_calibrator test_platform
stage threads timeout 900 "$build/tests/test_platform" \
  --gtest_filter='qvpPlist.CopiesOfOneTreeChangeInThreadsOfTheirOwn:qvpPlist.ThreadsReadingListsAtOnceEachGetTheTreeOfTheirBytes:qvpPlist.AFileReadAgainWhileItHasNotChangedIsNotReadAgain'
# The cancel rows of the command-line tests, under ThreadSanitizer.
rows='CalibratorCommandLineTest.TheReportTellsEachOutcomeWithItsExitStatus'
rows+=':CalibratorCommandLineTest.ScriptedCancelAndInterruptEndCancelled'
rows+=':CalibratorCommandLineAnswersTest.OneCancelEndsTheRunAtEachCommandsFirstQuestionPart*'
# (the time limit ctest gives a test program)
stage rows timeout 900 "$build/tests/test_calibrator" --gtest_filter="$rows"
stage sweep /usr/bin/python3 tools/cancel_sweep.py "$build/calibrator/cli/qorvel-calibrate" --jobs "$jobs" \
  ${QV_TSAN_SWEEP_ARGS:-}

echo "== time (stage, wall s, user s, system s)"
cat "$summary"
exit $status
