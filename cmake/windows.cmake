# The Windows build (MinGW-w64 from cmake/mingw-w64.cmake): what stands in for the Linux libraries,
# how programs are linked, and which test suites run under wine.
#
# Debian has no Windows builds of curl, OpenSSL, GLib or libsecret: host/platform/windows uses WinHTTP,
# BCrypt, Winsock, the Credential Manager, the shell and the registry instead. nlohmann/json is
# header-only and GoogleTest is built from Debian's sources.

set(IBIS_PLATFORM_DIR platform/windows)
set(IBIS_PLATFORM_LIBS ws2_32 winhttp bcrypt advapi32 shell32 ole32 uuid user32)
set(IBIS_TLS_TEST_LIBS)

# Windows 10 and later; the pseudo-console declarations need the later NTDDI version too.
add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000006 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# One file that runs on a clean Windows: no MinGW runtime DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# nlohmann/json: the build machine's headers, copied so that /usr/include itself never reaches the
# cross compiler's include path.
find_path(IBIS_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
set(IBIS_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(COPY ${IBIS_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${IBIS_THIRD_PARTY_INCLUDE})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${IBIS_THIRD_PARTY_INCLUDE})

# GoogleTest and GoogleMock from Debian's googletest sources, built for the target.
set(IBIS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${IBIS_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${IBIS_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${IBIS_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # makes GTest::gtest, GTest::gmock

# The suites that run under wine: everything that needs neither git (there is no Git for Windows
# here, and a Linux git started from wine loses its output) nor a display, a Secret Service or
# POSIX calls of its own. Paths are relative to host/.
set(IBIS_WINE_TESTS
  base/text_test.cpp
  bridge/bridge_test.cpp
  bridge/command_table_test.cpp
  git/name_status_test.cpp
  base/parse_test.cpp
  github/oauth_test.cpp
  system/accent_test.cpp
  update/feed_test.cpp
  update/version_test.cpp
  shell/assets_test.cpp
  shell/browser_routes_test.cpp
  shell/envelope_test.cpp
  shell/http_wire_test.cpp
  shell/security_test.cpp
  shell/serve_program_test.cpp
  shell/shell_ops_test.cpp
  shell/socket_server_test.cpp
  shell/socket_pacer_test.cpp
  shell/websocket_wire_test.cpp
)

# Keeps only the wine suites of a module's test files, plus every test of platform/windows.
function(ibis_wine_tests var)
  set(kept)
  foreach(f IN LISTS ${var})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/host ${f})
    if(rel IN_LIST IBIS_WINE_TESTS OR rel MATCHES "^platform/windows/")
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Every wine suite shares one prefix per build folder, made once before them (a fresh prefix takes
# a while) and its wine server ended after them.
set(IBIS_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run --init)
add_test(NAME wine_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run --stop)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 ENVIRONMENT WINEPREFIX=${IBIS_WINEPREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60 ENVIRONMENT WINEPREFIX=${IBIS_WINEPREFIX})

function(ibis_add_wine_test name target)
  # The cross-compiling emulator (scripts/wine-run) goes in front of the target's file.
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine ENVIRONMENT WINEPREFIX=${IBIS_WINEPREFIX})
endfunction()

function(ibis_windows_program target)
  # A console program for now: --call and --serve write to standard output. A window of its own
  # (WebView2) would make it a GUI program.
  set_target_properties(${target} PROPERTIES SUFFIX .exe)
endfunction()

# The child program the Windows seams' tests start, beside their test executable.
add_executable(windows_child_helper ${CMAKE_SOURCE_DIR}/host/platform/windows/helper/child_helper.cpp)
target_link_libraries(windows_child_helper PRIVATE shell32)
# The browser the app window's tests start instead of Edge.
add_executable(windows_browser_standin ${CMAKE_SOURCE_DIR}/host/platform/windows/helper/browser_standin.cpp)
target_link_libraries(windows_browser_standin PRIVATE shell32 ws2_32)
# Trusts the update test's loopback CA in the wine prefix.
add_executable(windows_trust_ca ${CMAKE_SOURCE_DIR}/host/platform/windows/helper/trust_ca.cpp)
target_link_libraries(windows_trust_ca PRIVATE shell32 crypt32)
target_link_options(windows_trust_ca PRIVATE -municode)

# MinGW's GCC 12 at -O2 inlines std::string there and then warns about a copy it cannot make and
# about members of a fully initialised table (known false -Wrestrict and -Wmaybe-uninitialized).
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/base/text_test.cpp ${CMAKE_SOURCE_DIR}/host/update/updater.cpp
                            PROPERTIES COMPILE_OPTIONS -Wno-restrict)
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/github/oauth_test.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)

# The installer (NSIS from Debian): ibis-git-setup-<version>.exe, and its test under wine.
find_program(IBIS_MAKENSIS makensis REQUIRED)
set(IBIS_INSTALLER ${CMAKE_BINARY_DIR}/ibis-git-setup-${PROJECT_VERSION}.exe)
set(IBIS_INSTALLER_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
add_custom_command(
  OUTPUT ${IBIS_INSTALLER}
  COMMAND ${IBIS_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DPROGRAM=$<TARGET_FILE:ibis-git>
          -DOUTFILE=${IBIS_INSTALLER} ${IBIS_INSTALLER_SCRIPT}
  DEPENDS ibis-git ${IBIS_INSTALLER_SCRIPT}
  COMMENT "Building the installer with NSIS"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${IBIS_INSTALLER})
add_test(NAME installer COMMAND ${CMAKE_SOURCE_DIR}/packaging/windows/check-installer ${IBIS_INSTALLER}
                                ${PROJECT_VERSION} $<TARGET_FILE:ibis-git>)
# It installs into the prefix's one user profile, as the update path's test does.
set_tests_properties(installer PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RESOURCE_LOCK wine-install
                     ENVIRONMENT WINEPREFIX=${IBIS_WINEPREFIX})
add_custom_target(windows_test_helpers ALL DEPENDS windows_browser_standin windows_trust_ca)
# The update path end to end: an installed copy and a portable one update themselves from a loopback
# HTTPS feed whose CA the user's trusted roots hold for the while.
add_test(NAME update_path COMMAND ${CMAKE_SOURCE_DIR}/packaging/windows/check-update
                                  --wine-run ${CMAKE_SOURCE_DIR}/scripts/wine-run --program $<TARGET_FILE:ibis-git>
                                  --version ${PROJECT_VERSION} --makensis ${IBIS_MAKENSIS}
                                  --script ${IBIS_INSTALLER_SCRIPT} --helpers ${CMAKE_BINARY_DIR})
set_tests_properties(update_path PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine RESOURCE_LOCK wine-install
                     ENVIRONMENT WINEPREFIX=${IBIS_WINEPREFIX})
