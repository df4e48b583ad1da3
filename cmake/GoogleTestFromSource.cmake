# GoogleTest built for the target from Debian's source package (googletest, in
# /usr/src/googletest), for builds that cannot use the host's compiled libraries. Defines the
# same GTest::gtest, GTest::gtest_main and GTest::gmock targets as find_package(GTest).

set(QUENMARA_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest source tree to build for the target")
if(NOT EXISTS ${QUENMARA_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${QUENMARA_GOOGLETEST_SOURCE_DIR}: "
                        "install Debian's googletest package")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QUENMARA_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
# Our warnings are for our code; GoogleTest's own sources are not held to -Werror.
foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -Wno-error)
endforeach()
