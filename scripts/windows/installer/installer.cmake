# The Windows installer (NSIS, per user), built with the programs: whatever the build installs,
# the window's toolcatalog.exe too once the build has it. Included last, so that every program's
# target is known here.
find_program(TOOLCATALOG_MAKENSIS NAMES makensis REQUIRED)
set(TOOLCATALOG_INSTALLER ${PROJECT_BINARY_DIR}/toolcatalog-${PROJECT_VERSION}-windows-amd64.exe)
set(installed_programs toolcatalog-cli toolcatalog-site)
if(TARGET toolcatalog)
  list(APPEND installed_programs toolcatalog)
endif()
set(installer_sources ${CMAKE_CURRENT_LIST_DIR}/toolcatalog.nsi ${CMAKE_CURRENT_LIST_DIR}/make-installer)
file(GLOB_RECURSE installer_site CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/site/*)
add_custom_command(OUTPUT ${TOOLCATALOG_INSTALLER}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-installer ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
    ${PROJECT_VERSION} ${TOOLCATALOG_INSTALLER}
  DEPENDS ${installed_programs} ${installer_sources} ${installer_site}
  COMMENT "Making the installer ${TOOLCATALOG_INSTALLER}" VERBATIM)
add_custom_target(installer ALL DEPENDS ${TOOLCATALOG_INSTALLER})

if(TOOLCATALOG_BUILD_TESTS)
  add_test(NAME installer_under_wine COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/installer_wine_test.sh
    ${TOOLCATALOG_INSTALLER} ${PROJECT_SOURCE_DIR}/site)
  # One install at a time in the Wine prefix the tests share: it has one Start menu.
  set_tests_properties(installer_under_wine PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_start_menu)
endif()
