# Fails when a file of calibrator/workflow/ includes a file of views/ by a
# path ("../views/..."): the workflow never includes views/
# (docs/architecture.md). Bare names of views/ files fail at compile time,
# since the workflow compiles on an include path without that folder.
#   cmake -DFOLDER=<calibrator/workflow> [-DSTAMP=<file touched on success>] -P QvWorkflowIncludes.cmake
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
foreach(f IN LISTS files)
  file(STRINGS ${f} reaches REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*views/")
  if(reaches)
    message(FATAL_ERROR "${f} includes views/, which the workflow never does: ${reaches}")
  endif()
endforeach()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
