# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, whose
# libstdc++ has std::thread and std::mutex).
#
#   cmake -S . -B build-mingw -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUENMARA_BUILD_WINDOW=OFF
#
# When Wine is installed, CTest runs the Windows executables through it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENMARA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENMARA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENMARA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENMARA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENMARA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables then need no libstdc++, libgcc or winpthread DLL next to
# them, on Windows or under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The toolchain file is read again for every try-compile project; look Wine up only once.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(QUENMARA_WINE NAMES wine64 wine)
    if(QUENMARA_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENMARA_WINE})
    endif()
endif()
# Listing the tests runs the executables; do it when CTest runs them, under the Wine prefix
# the test run sets up, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
