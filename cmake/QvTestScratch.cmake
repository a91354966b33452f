# Empties (MODE start) or removes (MODE end) the temporary folder of the unit
# tests (tests/CMakeLists.txt), whatever the tests left in it: a test stopped
# at its time limit has no chance to remove its own scratch folders.
#   cmake -DFOLDER=<folder> -DMODE=start|end -P QvTestScratch.cmake
if(NOT FOLDER OR NOT IS_ABSOLUTE "${FOLDER}")
  message(FATAL_ERROR "QvTestScratch.cmake: FOLDER must be an absolute path")
endif()
if(EXISTS "${FOLDER}")
  # A test may leave a folder it made read-only (chmod -R passes over the
  # links inside, which may name files of the build tree).
  execute_process(COMMAND chmod -R u+rwX "${FOLDER}" OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE "${FOLDER}")
endif()
if(EXISTS "${FOLDER}")
  message(FATAL_ERROR "QvTestScratch.cmake: ${FOLDER} could not be removed")
endif()
if(MODE STREQUAL "start")
  # Any user may pass through it to a scratch folder made theirs.
  file(MAKE_DIRECTORY "${FOLDER}")
  file(CHMOD "${FOLDER}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
