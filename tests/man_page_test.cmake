# The man page through groff's warnings, all of them on, and through man
# itself, in a locale of 7-bit ASCII as a fresh system's shell has it (a
# character that device lacks is a warning): any warning fails.
# cmake -DMAN_PAGE=... -P man_page_test.cmake
execute_process(COMMAND groff -ww -z -man ${MAN_PAGE} RESULT_VARIABLE status
                ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -ww -z -man ${MAN_PAGE}:\n${warnings}")
endif()
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 ${MAN} --warnings -l ${MAN_PAGE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT page MATCHES "EXIT STATUS")
    message(FATAL_ERROR "man -l ${MAN_PAGE}:\n${warnings}")
  endif()
  # A DOS path shows as it is typed: one backslash between its parts.
  string(FIND "${page}" "\\\\" doubled)
  if(NOT doubled EQUAL -1)
    string(SUBSTRING "${page}" ${doubled} 40 where)
    message(FATAL_ERROR "man -l ${MAN_PAGE} shows a doubled backslash: ${where}")
  endif()
endif()
