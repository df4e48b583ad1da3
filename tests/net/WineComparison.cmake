# Runs the Wine comparison in one working folder: more than 4 GiB pushed through loopback (so
# that its counters are past 2^32), a Linux reading, the Windows test's reading phase under
# Wine, a second Linux reading, then the Windows test's comparison phase.
#
#   cmake -DLINUX_TABLE_DUMP=... -DLOOPBACK_PUSH=... -DWINE=... -DWINE_TEST=...exe
#         -DWORK_DIR=... -P WineComparison.cmake

if(NOT LINUX_TABLE_DUMP)
    # Matched by the test's SKIP_REGULAR_EXPRESSION.
    message("SKIPPED: no Linux table dump helper; configure with QUENMARA_LINUX_TABLE_DUMP")
    return()
endif()
foreach(var IN ITEMS LOOPBACK_PUSH WINE WINE_TEST WORK_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${result}")
    endif()
endfunction()

# 4.5 GiB, within 20 seconds: loopback moves several GiB a second even on a busy machine.
run_step("Loopback push" ${LOOPBACK_PUSH} 4831838208 20)
run_step("Linux reading before" ${LINUX_TABLE_DUMP} ${WORK_DIR}/linux-before.txt)
run_step("Wine reading" ${WINE} ${WINE_TEST} --gtest_filter=WineReading.*)
run_step("Linux reading after" ${LINUX_TABLE_DUMP} ${WORK_DIR}/linux-after.txt)
run_step("Wine against Linux" ${WINE} ${WINE_TEST} --gtest_filter=WineAgainstLinux.*)
