# Refuses an include that climbs out of its folder ("../x.h", "a/../b.h"): the
# compiler finds such a file beside the including one, around the rooms'
# include trees (cmake/rooms.cmake), so the order of the rooms would hold only
# by convention. A room's header is included by its path from the root.
#
# cmake -DROOT=DIR [-DSTAMP=FILE] -P include_paths.cmake: checks every C and
# C++ file under DIR but its build folders; fails naming each such include,
# else touches STAMP.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tree_sources.cmake)
tree_sources(sources ${ROOT})
set(refused "")
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "include[ \t]*[\"<]([^\">]*)[\">]")
      set(included ${CMAKE_MATCH_1})
      if(included MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND refused "\n  ${source}: #include \"${included}\"")
      endif()
    endif()
  endforeach()
endforeach()
if(NOT refused STREQUAL "")
  message(FATAL_ERROR "An include climbs out of its folder, around the rooms' order; "
                      "include a room's header by its path from the root:${refused}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
