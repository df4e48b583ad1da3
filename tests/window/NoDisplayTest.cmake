# Runs the program where it can open no window and checks that it says why in one line on
# stderr and ends with status 1, not with an abort and a core dump.
#   cmake -DPROGRAM=<path to quenmara> -P NoDisplayTest.cmake
# The test that runs this script unsets DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.

if(NOT PROGRAM)
    message(FATAL_ERROR "PROGRAM is not set")
endif()

# Runs the program and fails the test unless it ends with status 1 and its last line on
# stderr matches expected. Qt's own warnings may come before that line, never after it.
function(expect_clear_exit case expected)
    execute_process(COMMAND "${PROGRAM}"
                    RESULT_VARIABLE status
                    OUTPUT_VARIABLE out
                    ERROR_VARIABLE err
                    TIMEOUT 60)
    string(STRIP "${err}" err)
    string(REGEX REPLACE "^.*\n" "" last "${err}")
    if(NOT status STREQUAL "1")
        message(FATAL_ERROR "${case}: status '${status}', expected 1\nstderr:\n${err}")
    endif()
    if(NOT last MATCHES "${expected}")
        message(FATAL_ERROR "${case}: last line on stderr\n  ${last}\ndoes not match\n  ${expected}")
    endif()
    if(NOT out STREQUAL "")
        message(FATAL_ERROR "${case}: wrote to stdout:\n${out}")
    endif()
    set(err "${err}" PARENT_SCOPE)
    message(STATUS "${case}: status 1, \"${last}\"")
endfunction()

set(advice "or set QT_QPA_PLATFORM=offscreen to run it without showing it$")

# Nothing names a display: the program says so before Qt is started, so it is the only line.
expect_clear_exit("no display"
    "^quenmara: no display found \\(neither DISPLAY nor WAYLAND_DISPLAY is set\\); run it in a graphical session, ${advice}")
if(err MATCHES "\n")
    message(FATAL_ERROR "no display: more than one line on stderr:\n${err}")
endif()

# A display is named but cannot be reached (a name that cannot even be parsed): Qt finds out
# and the program turns its abort into the same kind of line.
set(ENV{DISPLAY} "no-such-display")
expect_clear_exit("unreachable display"
    "^quenmara: cannot open a window with DISPLAY=no-such-display; check that the display is running and reachable, ${advice}")
