# Builds the Windows release zip into a scratch folder and checks what a Windows user gets:
# one folder named after the release holding exactly quenmara.exe and README-windows.txt; the
# program stripped, carrying its icon, version and manifest, and importing only DLLs that come
# with Windows (Qt, the C++ runtime and winpthreads are linked in, so none of theirs).
#
# Arguments: -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -DCPACK=<cpack>
#            -DOBJDUMP=<the target's objdump> -DVERSION=<project version>

cmake_policy(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
    COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()

set(release quenmara-${VERSION}-win64)
set(zip "${WORK_DIR}/${release}.zip")
if(NOT EXISTS "${zip}")
    file(GLOB made RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
    message(FATAL_ERROR "no ${release}.zip; cpack made: ${made}")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}"
    WORKING_DIRECTORY "${WORK_DIR}/unpacked" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "unpacking ${zip} failed: ${rc}")
endif()

file(GLOB_RECURSE contents LIST_DIRECTORIES false RELATIVE "${WORK_DIR}/unpacked"
    "${WORK_DIR}/unpacked/*")
list(SORT contents)
set(expected "${release}/README-windows.txt;${release}/quenmara.exe")
if(NOT contents STREQUAL expected)
    message(FATAL_ERROR "the zip holds\n  ${contents}\nexpected\n  ${expected}")
endif()

set(readme "${WORK_DIR}/unpacked/${release}/README-windows.txt")
file(READ "${readme}" text)
if(NOT text MATCHES "Quenmara ${VERSION} for Windows")
    message(FATAL_ERROR "README-windows.txt does not name the release ${VERSION}")
endif()
# Read as text, CMake drops carriage returns; look at the bytes.
file(READ "${readme}" bytes HEX)
if(NOT bytes MATCHES "0d0a")
    message(FATAL_ERROR "README-windows.txt has Unix line ends")
endif()
if(text MATCHES "@[A-Za-z0-9_]+@")
    message(FATAL_ERROR "README-windows.txt has an unreplaced ${CMAKE_MATCH_0}")
endif()

set(exe "${WORK_DIR}/unpacked/${release}/quenmara.exe")
execute_process(COMMAND "${OBJDUMP}" -p -h "${exe}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE headers ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on quenmara.exe: ${err}")
endif()
if(headers MATCHES "\\.debug_")
    message(FATAL_ERROR "quenmara.exe in the zip still carries debugging information")
endif()
if(NOT headers MATCHES "\\.rsrc")
    message(FATAL_ERROR "quenmara.exe has no resources (icon, version, manifest)")
endif()

# DLLs every supported Windows (10 and 11) ships in System32. A new import fails here until
# someone checks that it is one of those and adds it.
set(system_dlls
    advapi32 authz comdlg32 d3d9 d3d11 d3d12 dwmapi dwrite dxgi gdi32 imm32 iphlpapi kernel32
    msvcrt netapi32 ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme
    version winmm ws2_32 wtsapi32)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "quenmara.exe imports no DLLs at all: objdump's listing changed?")
endif()
set(foreign "")
set(names "")
foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    list(APPEND names ${name})
    if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
        list(APPEND foreign ${dll})
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "quenmara.exe needs DLLs that do not come with Windows: ${foreign}")
endif()

file(SIZE "${zip}" zip_bytes)
file(SIZE "${exe}" exe_bytes)
math(EXPR zip_kib "${zip_bytes} / 1024")
math(EXPR exe_kib "${exe_bytes} / 1024")
list(REMOVE_DUPLICATES names)
message("${release}.zip: ${zip_kib} KiB; quenmara.exe ${exe_kib} KiB, imports ${names}")
