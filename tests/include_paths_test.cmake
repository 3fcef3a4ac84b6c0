# The build's include check, over a small tree per row: each include that
# climbs out of its folder is refused and named, every other one passes, and
# the build folders and hidden ones are not looked at.
# cmake -DCHECK=.../include_paths.cmake -DWORK_DIR=DIR -P include_paths_test.cmake
set(rows
    "refused|dos/files.cpp|#include \"../session/host_error.h\""
    "refused|caller/line.h|  #  include <../dos/true_end.h>"
    "refused|callrec/main.c|#include \"../nodehost/dos/true_end.h\""
    "refused|a/b.hpp|#include \"nodehost/dos/../session/host_error.h\""
    "refused|a/b.cc|#include\"..\""
    "refused|beside.cpp|#include \"../outside.h\""
    "passes|dos/files.cpp|#include \"nodehost/session/host_error.h\""
    "passes|dos/files.cpp|#include \"nodehost/dos/a..b.h\""
    "passes|dos/files.cpp|// #include \"../session/host_error.h\" in a comment"
    "passes|build/ci/gen.cpp|#include \"../generated.h\""
    "passes|.git/x.cpp|#include \"../x.h\"")
set(failures "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 expected)
  list(GET fields 1 file)
  list(GET fields 2 line)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/${file} "// a source\n${line}\nint x;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK_DIR} -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  if(expected STREQUAL "refused")
    string(FIND "${said}" "${file}: #include" named)
    if(status EQUAL 0 OR named EQUAL -1)
      string(APPEND failures "\n  not refused: ${file}: ${line} (${said})")
    endif()
  elseif(NOT status EQUAL 0)
    string(APPEND failures "\n  refused: ${file}: ${line} (${said})")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "The include check went wrong:${failures}")
endif()
