#!/usr/bin/env bash
# Installs what is needed, then builds everything in one configuration (clang,
# AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors: engine,
# both libraries, tests, benchmarks, examples and fuzz targets) and runs all
# tests, every benchmark once briefly, the N-colour profiles' figures, and the
# rows that hold a run to a limit of address space and the records stores at
# the XML list's bound in a small build without the sanitizers (its engine
# optimised), and fuzz smoke runs over the seed corpora
# (the libraries under the fuzz targets carry no coverage counters here: campaigns
# build with QV_FUZZ_COVERAGE on). Checks that the README's test commands select
# tests and docs/naming.md names only existing paths (tools/check_docs.sh), and
# fails when the run's own processes make a new entry at the machine's root.
# Lists the test cases skipped on this machine, each with its reason.
# Ends with the wall and CPU time of each stage.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=${QV_BUILD_DIR:-build-check}
summary=$(mktemp) cores=$(mktemp)
trap 'rm -f "$summary" "$cores"' EXIT

. tools/stages.sh

export ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

stage dependencies bash tools/deps.sh
stage configure env CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Check -DCMAKE_C_FLAGS_CHECK="-O1 -g1" -DCMAKE_CXX_FLAGS_CHECK="-O1 -g1" \
  -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_BUILD_BENCH=ON -DQV_BUILD_FUZZ=ON -DQV_FUZZ_COVERAGE=OFF \
  "-DQV_HARNESS_COMPILE_OPTIONS=-O0;-g0"
# What the build, tests, benchmarks and fuzz runs write stays in the clone and
# the temporary folder: an entry they make at the machine's root fails the run.
# They run with a root folder of their own (tools/own_root.sh), each command
# through in_root: an entry made there is theirs, and one that another process
# of the machine makes at its root meanwhile is not seen. Where that root
# cannot be had (no mount namespace here), the machine's own root is compared,
# and an entry that any process makes there meanwhile counts.
in_root=()
if holder=$(unshare --mount --propagation private bash tools/own_root.sh $$) && [ -n "$holder" ]; then
  in_root=(nsenter --target "$holder" --mount -- env --chdir="$PWD")
else
  holder=
  echo "== no root folder of the run's own here: an entry any process makes at the machine's root fails the run" >&2
fi
root_before=$("${in_root[@]}" ls -A /)
stage build "${in_root[@]}" cmake --build "$build" -j "$jobs"
stage docs "${in_root[@]}" bash tools/check_docs.sh "$build"
# One test a core computes at a time, whatever the machine: each unit test
# takes a core of this resource spec (two slots a core), except the shards
# of the programs whose tests sleep about half their time (the calibrator's
# command-line runs wait as the program does while a display settles, the
# review agent's tests wait on the agent and its clients), which take half a
# core each (tests/CMakeLists.txt).
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' \
  "$((2 * jobs))" >"$cores"
stage tests "${in_root[@]}" ctest --test-dir "$build" -j "$((2 * jobs))" --resource-spec-file "$cores" -LE 'bench|fuzz' \
  --output-on-failure --timeout 900
# The cases the tests skipped on this machine, each with its reason and the
# program that skipped it (a passing program's output is otherwise not shown).
skipped_cases() {
  awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
       / Skipped$/ { if ((getline reason) > 0) print test ": " (reason == "" ? "(no reason given)" : reason); next }
       /^\[ SKIPPED  \] / { sub(/^\[ SKIPPED  \] /, ""); print test ": " $0 }' \
    "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort | uniq -c
}
if [ "$status" -eq 0 ]; then
  echo "== skipped here:"
  skipped_cases
fi
# The N-colour profiles' bounds at full size, which take too long under the
# sanitizers: a second, optimised build of the engine and the one test program
# that checks them, run with every bound printed beside its figure.
figures=${QV_FIGURES_BUILD_DIR:-build-figures}
# The rows that hold a run to a limit of address space, which skip under the
# sanitizers (their allocator reserves terabytes of it), and the records
# stores at the XML list's bound, which take half a minute under them: run in
# the same build, in the one program that holds their files
# (test_address_space, tests/CMakeLists.txt), with the calibrator it runs.
# The engine and the platform layer they spend their time in are optimised;
# the calibrator's, the agent's and the monitor frameworks' own code and the
# harnesses are compiled as the main build compiles its harnesses (-O0 -g0),
# a folder's files in one unity batch (where headers take the compiler's
# time), which halves the rows' build and leaves their run as it was.
address_space_rows=qvpPlist.AListReadOrSavedWithTooLittleMemoryIsRefusedWithWhy
address_space_rows+=:CalibratorCommandLineTest.ARunShortOfMemoryEndsWithWordsNotASignal
address_space_rows+=:CalibratorCommandLineTest.AStoreTheMemoryLeftCannotReadIsLeftAsItWas
bound_stores=qvpPlist.ARecordsStoreIsRefusedInBinaryOnlyWhereItsXMLIs
figures_build() {
  "${in_root[@]}" env CC=clang CXX=clang++ cmake -S . -B "$figures" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQV_SANITIZE=OFF -DQV_WERROR=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=OFF -DQV_BUILD_EXAMPLES=OFF \
    "-DQV_HARNESS_COMPILE_OPTIONS=-O0;-g0" "-DQV_PROGRAMS_COMPILE_OPTIONS=-O0;-g0" -DQV_PROGRAMS_UNITY_BATCH=64 >/dev/null &&
  "${in_root[@]}" cmake --build "$figures" -j "$jobs" --target test_ncolour_figures
}
# Each ink set's profile builds on one thread for minutes, the two at once;
# the address-space rows' build and run, then the benchmarks' and the fuzz
# targets' smoke runs take what the two leave of the machine, at lower
# priorities, so that neither profile waits on them. Each part is printed whole once it ends; the stage fails when any
# part fails, naming it. A profile's run took 245 s on two cores given one
# core's time beside a build; its limit, 1,800 s, guards against a hang (the
# benchmarks' and the smoke runs' are their CTest limits: 600 s a benchmark,
# 1,500 s peer_comparison and gamut_geometry (bench/CMakeLists.txt), 300 s a
# fuzz target).
figures_and_smoke() {
  local inks part pids=() parts=() failed=()
  for inks in CMYKRGB CMYKOG; do
    "${in_root[@]}" timeout --foreground --kill-after=30 1800 env -u ASAN_OPTIONS -u UBSAN_OPTIONS QV_NCOLOR_PROFILES=1 "$figures/tests/test_ncolour_figures" \
      --gtest_filter="*ProcessColoursAndTheLimitBetweenNodes/$inks" >"$figures/$inks.log" 2>&1 &
    pids+=($!) parts+=("figures $inks")
  done
  # The address-space rows' program is built, then its rows run (in a
  # temporary folder of their own), at a priority between the profiles' and
  # the smoke runs', and then the stores at the bound, in a run of their own
  # (the heap their readings free would be room for the rows' children to
  # take first). Measured alone on 15 cores, the build took 88 CPU s (22 s)
  # without the compiler cache, the rows 38 CPU s (39 s, on one core as on
  # many) and the stores 13 CPU s (13 s); each run's limit, 600 s, guards
  # against a hang.
  "${in_root[@]}" nice -n 10 bash -c 'cmake --build "$1" -j "$2" --target test_address_space >"$1/address-space.log" 2>&1 ||
      exit 1
    tmp=$(mktemp -d) || exit 1
    s=0
    for filter in "$3" "$4"; do
      TMPDIR=$tmp timeout --foreground --kill-after=30 600 env -u ASAN_OPTIONS -u UBSAN_OPTIONS \
        "$1/tests/test_address_space" --gtest_filter="$filter" >>"$1/address-space.log" 2>&1 || s=1
    done
    rm -rf "$tmp"
    exit "$s"' _ "$figures" "$jobs" "$address_space_rows" "$bound_stores" &
  pids+=($!) parts+=("address-space rows")
  # One CTest at a time in the build folder: each keeps its log there.
  "${in_root[@]}" nice -n 19 bash -c 'ctest --test-dir "$1" -j "$2" -L bench --output-on-failure >"$3/benchmarks.log" 2>&1 || s=1
    ctest --test-dir "$1" -j "$2" -L fuzz --output-on-failure >"$3/fuzz-smoke.log" 2>&1 || s=1
    exit "${s:-0}"' _ "$build" "$jobs" "$figures" &
  pids+=($!) parts+=("benchmarks or fuzz smoke")
  for part in "${!pids[@]}"; do wait "${pids[$part]}" || failed+=("${parts[$part]}"); done
  cat "$figures/benchmarks.log" "$figures/CMYKRGB.log" "$figures/CMYKOG.log" "$figures/address-space.log" \
    "$figures/fuzz-smoke.log"
  if [ "${#failed[@]}" -ne 0 ]; then
    echo "== failed: ${failed[*]}" >&2
    return 1
  fi
}
stage figures-build figures_build
stage figures+smoke figures_and_smoke
root_new=$(comm -13 <(sort <<<"$root_before") <("${in_root[@]}" ls -A / | sort))
[ -z "$holder" ] || kill "$holder"
if [ -n "$root_new" ]; then
  echo "== the run made new entries at the machine's root:" $root_new >&2
  [ "$status" -ne 0 ] || status=1
fi

echo
echo "stage            wall s    cpu s"
awk '{ printf "%-14s %8.1f %8.1f\n", $1, $2, $3 + $4; w += $2; c += $3 + $4 }
     END { printf "%-14s %8.1f %8.1f\n", "total", w, c }' "$summary"
exit $status
