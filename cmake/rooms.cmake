# Rooms: each library names the one folder of the tree whose headers it offers,
# and reaches only the folders of what it links. There is no include path to
# the whole tree: a folder's headers are reached through a small tree of links
# in the build folder, one per library (build/NAME/rooms/<target>/<folder>), so
# an include of a room the target does not link fails to build.
#
# room_headers(TARGET FOLDER [FILES NAME...]): TARGET offers FOLDER (a path from
# the repository's root, included as "FOLDER/name.h"); with FILES, only those
# headers of it.
function(room_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 room "" "" "FILES")
  set(tree ${CMAKE_BINARY_DIR}/rooms/${target})
  if(room_FILES)
    file(MAKE_DIRECTORY ${tree}/${folder})
    foreach(name IN LISTS room_FILES)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${name} ${tree}/${folder}/${name} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${tree}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${tree})
  else()
    target_include_directories(${target} PUBLIC ${tree})
  endif()
endfunction()

# No include reaches around the include trees: the check runs in every build
# (cmake/include_paths.cmake), again whenever a source is added or changed.
include(${CMAKE_CURRENT_LIST_DIR}/tree_sources.cmake)
tree_sources(room_sources ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS)
list(TRANSFORM room_sources PREPEND ${CMAKE_SOURCE_DIR}/)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/include_paths.stamp
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/include_paths.stamp
          -P ${CMAKE_SOURCE_DIR}/cmake/include_paths.cmake
  DEPENDS ${room_sources} ${CMAKE_SOURCE_DIR}/cmake/include_paths.cmake
          ${CMAKE_SOURCE_DIR}/cmake/tree_sources.cmake
  COMMENT "Checking that no include climbs out of its folder")
add_custom_target(include_paths ALL DEPENDS ${CMAKE_BINARY_DIR}/include_paths.stamp)
