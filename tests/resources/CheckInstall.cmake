# Installs the "desktop" component into a scratch prefix and checks that a desktop finds the
# program there: the entry in share/applications under the application id, still valid, and an
# icon named after its Icon key in each hicolor size directory, holding a picture of that size.
#
# Arguments: -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DVALIDATOR=<desktop-file-validate>

set(app_id org.example.Quenmara)
set(sizes 16 32 48 64 128 256)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
    COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component desktop
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the desktop component failed: ${rc}")
endif()

set(entry "${PREFIX}/share/applications/${app_id}.desktop")
if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
execute_process(COMMAND "${VALIDATOR}" "${entry}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed desktop entry does not validate")
endif()

file(STRINGS "${entry}" icon_lines REGEX "^Icon=")
if(NOT icon_lines MATCHES "^Icon=([^;]+)$")
    message(FATAL_ERROR "expected one Icon key, found: ${icon_lines}")
endif()
set(icon "${CMAKE_MATCH_1}")

foreach(size IN LISTS sizes)
    set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${icon}.png")
    if(NOT EXISTS "${png}")
        message(FATAL_ERROR "no ${size} px icon at ${png}")
    endif()
    # A PNG's width and height are the two big-endian 32-bit words at offset 16 (in IHDR).
    file(READ "${png}" header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 width_hex)
    string(SUBSTRING "${header}" 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "${png} is ${width} x ${height}, not ${size} x ${size}")
    endif()
endforeach()

set(svg "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg")
if(NOT EXISTS "${svg}")
    message(FATAL_ERROR "no scalable icon at ${svg}")
endif()
