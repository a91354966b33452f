# Makes a seed folder of real files from installed Debian packages at test
# time (their licences do not all allow a copy in the tree): at most LIMIT
# files matching the GLOBS (a ;-separated list, "|" in place of ";" on the
# command line), smallest first, copied into OUT. Missing packages give an
# empty folder.
string(REPLACE "|" ";" globs "${GLOBS}")
file(GLOB_RECURSE found LIST_DIRECTORIES false ${globs})
set(sized)
foreach(f IN LISTS found)
  file(SIZE "${f}" size)
  if(size LESS_EQUAL 262144)
    math(EXPR key "1000000 + ${size}")
    list(APPEND sized "${key}|${f}")
  endif()
endforeach()
list(SORT sized)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(count 0)
foreach(entry IN LISTS sized)
  if(count GREATER_EQUAL LIMIT)
    break()
  endif()
  string(REGEX REPLACE "^[0-9]+\\|" "" f "${entry}")
  get_filename_component(name "${f}" NAME)
  file(COPY_FILE "${f}" "${OUT}/${count}_${name}")
  math(EXPR count "${count} + 1")
endforeach()
