# The Windows release: quenmara.exe and README-windows.txt side by side in one zip. The program
# is linked statically (Qt, the C++ runtime and winpthreads included), so it needs nothing but
# the DLLs that come with Windows and no installer.
#
#   cmake --build build --target package      builds build/quenmara-<version>-win64.zip
#   cmake --install build --component windows --prefix DIR --strip
#                                              lays the same two files out in DIR
#
# Included from the top-level CMakeLists.txt after the program's target exists.

find_package(Qt6 REQUIRED COMPONENTS Core) # the README names the Qt version

install(TARGETS quenmara RUNTIME DESTINATION . COMPONENT windows)
configure_file(${PROJECT_SOURCE_DIR}/resources/README-windows.txt.in
    ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION . COMPONENT windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quenmara)
set(CPACK_PACKAGE_VENDOR "Quenmara")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quenmara-${PROJECT_VERSION}-win64)
# Only the Windows component: the other install rules lay files out for a Unix prefix.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Unpacking gives a folder named after the release, not loose files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The build keeps its debugging information; the release does not need it.
set(CPACK_STRIP_FILES ON)
include(CPack)
