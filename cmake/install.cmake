# What an install carries, and the Debian package made of it (cpack -G DEB).
# An installed nodehost finds its modules in ../lib/nodehost beside its bin/.
install(TARGETS nodehost RUNTIME DESTINATION bin)
install(TARGETS callrec callview LIBRARY DESTINATION lib/nodehost)
install(FILES ${PROJECT_SOURCE_DIR}/docs/nodehost.bash-completion
        DESTINATION share/bash-completion/completions RENAME nodehost)
# The systemd units: systemd/CMakeLists.txt, which names the installed host in them.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/nodehost RENAME copyright)

# The manual page and the changelog gzipped as Debian keeps them: at the
# highest level, without a name or a time in the header.
function(gzipped source target)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  set(${target}_file ${copy}.gz PARENT_SCOPE)
endfunction()
gzipped(${PROJECT_SOURCE_DIR}/docs/nodehost.1 man_page)
gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
install(FILES ${man_page_file} DESTINATION share/man/man1)
install(FILES ${changelog_file} DESTINATION share/doc/nodehost)

# The changelog's newest entry is this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^nodehost \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${newest}', not version ${PROJECT_VERSION}")
endif()

# `cmake --install` and cpack take what is built; scripts/package.sh builds
# only what they install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodehost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "nodehost authors <nodehost@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `serve` loads libmicrohttpd when it starts, so the library is no link the
# shlibs can see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmicrohttpd12")
# The completion the package installs is loaded by bash-completion, and its
# manual page read with man.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, man-db")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "stand-in BBS host with a call recorder and a last-callers viewer
nodehost runs two plug-ins of a DOS-era bulletin-board host on Linux:
callrec, which appends a record of each call to the caller log all nodes
share, and callview, which shows a day's calls newest first as a CP437
colour table. Several nodehost processes behave as the nodes of one board.
It also lists a caller log and draws its statistics.")
include(CPack)
