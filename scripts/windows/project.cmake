# The Windows build (scripts/windows/build): the libraries, the window, the command line, the
# bundled catalogue's server and the unit suites that run there, each .exe static and importing
# only Windows' own DLLs. The packages are not built for Windows yet.
include(GNUInstallDirs)
# The window's resource script (its icon, version and manifest).
enable_language(RC)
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

# The window: wxMSW from the prefix, static and monolithic, as its own wx-config tells of it (a
# shell script, run here on the build machine). Its headers are the system's, so that warnings
# as errors stay ours.
# Not a cached find: a build folder configured again for another prefix takes that prefix's.
set(TOOLCATALOG_WX_CONFIG ${TOOLCATALOG_WINDOWS_PREFIX}/bin/wx-config)
if(NOT EXISTS ${TOOLCATALOG_WX_CONFIG})
  message(FATAL_ERROR "no wx-config in ${TOOLCATALOG_WINDOWS_PREFIX}/bin: build the libraries "
    "with scripts/windows/deps")
endif()
execute_process(COMMAND ${TOOLCATALOG_WX_CONFIG} --static --cxxflags xrc core base
  OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${TOOLCATALOG_WX_CONFIG} --static --libs xrc core base
  OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
add_library(toolcatalog_wx INTERFACE)
foreach(flag IN LISTS wx_cxxflags)
  if(flag MATCHES "^-I(.*)")
    target_include_directories(toolcatalog_wx SYSTEM INTERFACE ${CMAKE_MATCH_1})
  elseif(flag MATCHES "^-D(.*)")
    target_compile_definitions(toolcatalog_wx INTERFACE ${CMAKE_MATCH_1})
  else()
    target_compile_options(toolcatalog_wx INTERFACE ${flag})
  endif()
endforeach()
target_link_libraries(toolcatalog_wx INTERFACE ${wx_libs})
add_subdirectory(res)
add_subdirectory(app)

# The unit suites that make sense on Windows, as .exe files run under Wine by CTest (the
# toolchain's emulator). Given the Linux build folder TOOLCATALOG_LINUX_BUILD (its server, command
# line, test locales and certificates), toolcatalog-cli.exe is driven beside the Linux command
# line, over http and https.
option(TOOLCATALOG_BUILD_TESTS "Build the tests" ON)
set(TOOLCATALOG_LINUX_BUILD "" CACHE PATH "The Linux build folder whose server and command line the Wine tests use")
if(TOOLCATALOG_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(core_tests tests/unit/base/base_test.cpp tests/unit/base/vector_paths_test.cpp
    tests/unit/base/charset_test.cpp tests/unit/catalog/catalog_test.cpp
    tests/unit/cli/temporary_file_test.cpp tests/support/fenced_page_win.cpp
    tests/windows/own_server_win_test.cpp tests/windows/outside_input_win_test.cpp
    tests/windows/server_start_win_test.cpp)
  target_link_libraries(core_tests PRIVATE toolcatalog_cli GTest::gtest_main ws2_32)
  # What stands in for a server that does not start, beside the suite that starts it; the suite
  # starts the build's server from server/.
  add_executable(site_standin tests/windows/site_standin_win.cpp)
  add_dependencies(core_tests site_standin toolcatalog-site)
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
    ${TOOLCATALOG_OBJDUMP} $<TARGET_FILE:toolcatalog> $<TARGET_FILE:toolcatalog-cli>
    $<TARGET_FILE:toolcatalog-site> $<TARGET_FILE:core_tests>)
  add_test(NAME windows_resources COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/resources_test.sh
    $<TARGET_FILE:toolcatalog> ${PROJECT_VERSION})
  set_tests_properties(windows_imports windows_deps_prefix windows_resources PROPERTIES TIMEOUT 60)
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
    add_test(NAME cli_console_under_wine
      COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/cli_console_wine_test.sh
      $<TARGET_FILE:toolcatalog-cli> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/server/toolcatalog-site ${TOOLCATALOG_LINUX_BUILD}/locales)
    # The window under Wine on an X server of its own; its screenshot is left in the build tree
    # to be looked at.
    add_test(NAME window_under_wine COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/window_wine_test.sh
      $<TARGET_FILE:toolcatalog> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/server/toolcatalog-site ${PROJECT_SOURCE_DIR}/site
      ${PROJECT_BINARY_DIR}/tests/screenshots 1)
    add_test(NAME window_under_wine_192dpi
      COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/window_wine_test.sh
      $<TARGET_FILE:toolcatalog> ${TOOLCATALOG_LINUX_BUILD}/cli/toolcatalog-cli
      ${TOOLCATALOG_LINUX_BUILD}/server/toolcatalog-site ${PROJECT_SOURCE_DIR}/site
      ${PROJECT_BINARY_DIR}/tests/screenshots 2)
    set_tests_properties(cli_under_wine https_under_wine site_under_wine cli_console_under_wine
      window_under_wine window_under_wine_192dpi PROPERTIES TIMEOUT 300)
    # Alone: started beside the other Wine programs of the same prefix, the window has been seen
    # to stop in a failed check of the toolkit's before it opened (about one run in four).
    set_tests_properties(window_under_wine window_under_wine_192dpi PROPERTIES RUN_SERIAL ON)
  endif()
endif()

include(scripts/windows/installer/installer.cmake)
