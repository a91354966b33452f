# Build helpers shared by the engine, tests, benchmarks and fuzz targets.

# qv_unity_groups(<target> <chunk>): with QV_UNITY on, the target's .cpp files
# are compiled in unity batches of at most <chunk> files, each batch drawn from
# one folder, so a batch never mixes areas and a change recompiles one area's
# batch only. File-local names must therefore be unique within a folder.
function(qv_unity_groups target chunk)
  if(NOT QV_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(by_dir "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${target_dir}/${src}")
    endif()
    get_filename_component(dir ${src} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    list(APPEND qv_dir_${key} ${src})
    list(APPEND by_dir ${key})
  endforeach()
  list(REMOVE_DUPLICATES by_dir)
  foreach(key IN LISTS by_dir)
    list(SORT qv_dir_${key})
    set(i 0)
    foreach(src IN LISTS qv_dir_${key})
      math(EXPR batch "${i} / ${chunk}")
      get_filename_component(dir ${src} DIRECTORY)
      get_filename_component(area ${dir} NAME)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${area}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Precompiled headers of the test and benchmark programs: the heavy third-party
# and standard headers nearly every one of them includes. One target compiles
# them; the others reuse its result.
set(QV_PCH_TEST_HEADERS <gtest/gtest.h> <vector> <string> <memory> <map> <cmath>
    <cstdint> <functional> <sstream> <algorithm>)

# Precompiled headers of the benchmark programs and of the fuzz targets (each
# set compiled once with its own flags): Google Benchmark and the standard
# headers most of them include; under the sanitizers they are most of the
# compile time of a file.
set(QV_PCH_BENCH_HEADERS <benchmark/benchmark.h> <vector> <string> <memory> <map> <cmath>
    <cstdint> <functional> <sstream> <fstream> <algorithm> <filesystem> <random>)
set(QV_PCH_FUZZ_HEADERS <cstddef> <cstdint> <cstdlib> <cstdio> <cstring> <vector> <string>
    <memory> <map> <algorithm> <functional> <sstream> <fstream> <cmath>)
# The fuzz targets over the review agent's and the portal client's network code
# add Boost.Asio, Boost.Beast's HTTP parser and nlohmann/json.
set(QV_PCH_FUZZ_NET_HEADERS ${QV_PCH_FUZZ_HEADERS} <boost/asio/io_context.hpp>
    <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/thread_pool.hpp>
    <boost/asio/ssl/context.hpp> <boost/beast/http/parser.hpp> <boost/beast/http/string_body.hpp>
    <nlohmann/json.hpp>)

# qv_shared_pch(<target> <set> <headers...>): the programs of a set share one
# precompiled header, compiled by an object library that takes the first
# program's compile settings (libraries linked to single programs later add
# nothing to it); the others must match its flags, added definitions are fine.
function(qv_shared_pch target set)
  set(owner qv_pch_${set})
  if(NOT TARGET ${owner})
    set(src ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles the shared precompiled header only.\n")
    add_library(${owner} OBJECT ${src})
    foreach(prop LINK_LIBRARIES COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
      get_target_property(value ${target} ${prop})
      if(value)
        set_property(TARGET ${owner} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    # Compiled as the programs are (position-independent executable code).
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_precompile_headers(${owner} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# qv_add_test_shards(<program> <data dir> [SHARDS <n>] <sources...>): registers
# a GoogleTest program with CTest as a few shards (GoogleTest's own sharding)
# instead of one process per test case: under the sanitizers, starting a
# process costs more than most test cases, and shards still let ctest -j spread
# the work. By default one shard per three source files, at most six; SHARDS
# sets the count for a program whose tests share costly set-up built once per
# process (every shard that runs one of those tests builds it again).
# QV_TEST_COST_<program>, where set, is the CTest cost of each shard: a clean
# build has no timings of earlier runs, and ctest -j starts the costliest
# tests first, so that the long ones do not end the run with one core idle.
# Each shard takes a core of the resource spec that tools/test.sh gives CTest
# (resource "cpu", two slots a core: RESOURCE_GROUPS cpu:2), so that the tests
# that compute never share a core; a program whose tests spend about half
# their time asleep, QV_TEST_WAITS_<program> set, takes half a core (cpu:1).
# QV_TEST_APART_<program>, where set, is a name and a GoogleTest filter: the
# cases it selects run as one more test, <program>_<name>, which takes a core
# (and the shards run the other cases).
# Where QV_TEST_SCRATCH is set, it is the tests' temporary folder (TMPDIR,
# and TEST_TMPDIR for GoogleTest's TempDir), which the fixture qv_test_scratch
# empties before the tests and removes after them.
function(qv_add_test_shards program data_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SHARDS" "")
  list(LENGTH arg_UNPARSED_ARGUMENTS nfiles)
  math(EXPR shards "(${nfiles} + 2) / 3")
  if(shards GREATER 6)
    set(shards 6)
  endif()
  if(arg_SHARDS)
    set(shards ${arg_SHARDS})
  endif()
  set(filter)
  if(QV_TEST_APART_${program})
    list(GET QV_TEST_APART_${program} 0 apart)
    list(GET QV_TEST_APART_${program} 1 apart_filter)
    set(filter "GTEST_FILTER=-${apart_filter}")
    add_test(NAME ${program}_${apart} COMMAND ${program} --gtest_brief=1)
    qv_test_properties(${program}_${apart} "GTEST_FILTER=${apart_filter}" cpu:2)
  endif()
  if(QV_TEST_WAITS_${program})
    set(cores cpu:1)
  else()
    set(cores cpu:2)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${program}_shard${i} COMMAND ${program} --gtest_brief=1)
    set(environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i} ${filter})
    qv_test_properties(${program}_shard${i} "${environment}" ${cores})
  endforeach()
endfunction()

# The properties of a test of qv_add_test_shards: its environment, the
# program's cost and the test's part of the cores.
macro(qv_test_properties test environment cores)
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "${environment};QV_TEST_DATA_DIR=${data_dir}"
    # The user's folders follow the scratch home a test sets, not the
    # XDG folders of the session running the tests.
    ENVIRONMENT_MODIFICATION
      "XDG_CONFIG_HOME=unset:;XDG_STATE_HOME=unset:;XDG_DATA_HOME=unset:;XDG_CACHE_HOME=unset:"
    LABELS unit TIMEOUT 900 RESOURCE_GROUPS ${cores})
  if(QV_TEST_SCRATCH)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "TMPDIR=${QV_TEST_SCRATCH}" "TEST_TMPDIR=${QV_TEST_SCRATCH}")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qv_test_scratch)
  endif()
  if(DEFINED QV_TEST_COST_${program})
    set_tests_properties(${test} PROPERTIES COST ${QV_TEST_COST_${program}})
  endif()
endmacro()
