# The Windows build (scripts/windows/build): the libraries, the command line, the bundled
# catalogue's server and the unit suites that run there, each .exe static and importing only
# Windows' own DLLs. The window and the packages are not built for Windows yet.
include(GNUInstallDirs)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL 7.85 REQUIRED)
# libcurl is a static library here: its headers are told so, and its users link what it uses of
# the system (Schannel, the certificate store, Winsock).
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  bcrypt advapi32 crypt32 secur32 ws2_32 iphlpapi)

add_subdirectory(config)
add_subdirectory(base)
add_subdirectory(fetch)
add_subdirectory(catalog)
add_subdirectory(cli)
add_subdirectory(server)

# The unit suites that make sense on Windows, as .exe files run under Wine by CTest (the
# toolchain's emulator). Given the Linux build folder TOOLCATALOG_LINUX_BUILD (its server, command
# line, test locales and certificates), toolcatalog-cli.exe is driven beside the Linux command
# line, over http and https.
option(TOOLCATALOG_BUILD_TESTS "Build the tests" ON)
set(TOOLCATALOG_LINUX_BUILD "" CACHE PATH "The Linux build folder whose server and command line the Wine tests use")
if(TOOLCATALOG_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(core_tests tests/base_test.cpp tests/catalog_test.cpp tests/vector_paths_test.cpp
    tests/charset_test.cpp tests/fenced_page_win.cpp tests/windows/site_choice_win_test.cpp
    tests/windows/outside_input_win_test.cpp tests/temporary_file_test.cpp)
  target_include_directories(core_tests PRIVATE tests)
  target_link_libraries(core_tests PRIVATE toolcatalog_cli GTest::gtest_main ws2_32)
  # The ASCII case test switches to glibc's locales by their names, which Windows does not know.
  add_test(NAME core_tests COMMAND core_tests --gtest_filter=-AsciiCase.*)
  # A suite is passed by its own last word, not only by its exit status: under Wine, a suite
  # that died of a buffer overrun half-way has been seen to exit 0.
  set_tests_properties(core_tests PROPERTIES TIMEOUT 300
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  add_test(NAME windows_deps_prefix COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/deps_prefix_test.sh
    ${PROJECT_SOURCE_DIR}/scripts/windows)
  find_program(TOOLCATALOG_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  add_test(NAME windows_imports COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/imports_test.sh
    ${TOOLCATALOG_OBJDUMP} $<TARGET_FILE:toolcatalog-cli> $<TARGET_FILE:toolcatalog-site>
    $<TARGET_FILE:core_tests>)
  set_tests_properties(windows_imports windows_deps_prefix PROPERTIES TIMEOUT 60)
  if(TOOLCATALOG_LINUX_BUILD)
    add_test(NAME cli_under_wine COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/cli_wine_test.sh
      $<TARGET_FILE:toolcatalog-cli> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/server/toolcatalog-site ${PROJECT_SOURCE_DIR}/site
      ${TOOLCATALOG_LINUX_BUILD}/locales)
    add_test(NAME https_under_wine COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/https_wine_test.sh
      $<TARGET_FILE:toolcatalog-cli> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/tests/certificates ${PROJECT_SOURCE_DIR}/site
      ${TOOLCATALOG_LINUX_BUILD}/locales)
    add_test(NAME site_under_wine COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/site_wine_test.sh
      $<TARGET_FILE:toolcatalog-site> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/server/toolcatalog-site ${PROJECT_SOURCE_DIR}/site)
    set_tests_properties(cli_under_wine https_under_wine site_under_wine PROPERTIES TIMEOUT 300)
  endif()
endif()
