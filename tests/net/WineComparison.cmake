# Runs the Wine comparison in one working folder: a Linux reading, the Windows test's reading
# phase under Wine, a second Linux reading, then the Windows test's comparison phase.
#
#   cmake -DLINUX_TABLE_DUMP=... -DWINE=... -DWINE_TEST=...exe -DWORK_DIR=... -P WineComparison.cmake

if(NOT LINUX_TABLE_DUMP)
    # Matched by the test's SKIP_REGULAR_EXPRESSION.
    message("SKIPPED: no Linux table dump helper; configure with QUENMARA_LINUX_TABLE_DUMP")
    return()
endif()
foreach(var IN ITEMS WINE WINE_TEST WORK_DIR)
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

run_step("Linux reading before" ${LINUX_TABLE_DUMP} ${WORK_DIR}/linux-before.txt)
run_step("Wine reading" ${WINE} ${WINE_TEST} --gtest_filter=WineReading.*)
run_step("Linux reading after" ${LINUX_TABLE_DUMP} ${WORK_DIR}/linux-after.txt)
run_step("Wine against Linux" ${WINE} ${WINE_TEST} --gtest_filter=WineAgainstLinux.*)
