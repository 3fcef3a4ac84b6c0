# Installs the build under a fresh prefix and runs the installed nodehost
# without telling it where its modules are.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -P install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bbs)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/nodehost lib/nodehost/callrec.so lib/nodehost/callview.so
             share/man/man1/nodehost.1.gz)
  if(NOT EXISTS ${WORK_DIR}/prefix/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
set(host ${WORK_DIR}/prefix/bin/nodehost)
execute_process(COMMAND ${host} call --sysdir ${WORK_DIR}/bbs --date 2026-03-12 --logon 10:00:00
                        --baud 9600 --name Installed RESULT_VARIABLE called)
execute_process(COMMAND ${host} view --sysdir ${WORK_DIR}/bbs --date 2026-03-12 --output text -- 0
                RESULT_VARIABLE viewed OUTPUT_VARIABLE table)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT called EQUAL 0 OR NOT viewed EQUAL 0 OR NOT table MATCHES "Installed")
  message(FATAL_ERROR "the installed nodehost did not run its plug-ins: ${table}")
endif()
