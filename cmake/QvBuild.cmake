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

# qv_add_test_shards(<program> <data dir> [SHARDS <n>] <sources...>): registers
# a GoogleTest program with CTest as a few shards (GoogleTest's own sharding)
# instead of one process per test case: under the sanitizers, starting a
# process costs more than most test cases, and shards still let ctest -j spread
# the work. By default one shard per three source files, at most six; SHARDS
# sets the count for a program whose tests share costly set-up built once per
# process (every shard that runs one of those tests builds it again).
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
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${program}_shard${i} COMMAND ${program} --gtest_brief=1)
    set_tests_properties(${program}_shard${i} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};QV_TEST_DATA_DIR=${data_dir}"
      LABELS unit TIMEOUT 900)
  endforeach()
endfunction()
