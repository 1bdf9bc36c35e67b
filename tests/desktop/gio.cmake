# The GSettings, xfconf and Plasma setters against the real services, each test program in a
# private environment of its own: keyfile settings in a temporary config folder, or a private
# session bus from dbus-run-session on which dconf-service and xfconfd are started on demand.
find_program(SCENARA_GSETTINGS_PROGRAM gsettings)
find_program(SCENARA_DCONF_PROGRAM dconf)
find_program(SCENARA_COMPILE_SCHEMAS_PROGRAM glib-compile-schemas)
find_program(SCENARA_XFCONF_QUERY_PROGRAM xfconf-query)
find_program(SCENARA_DBUS_RUN_SESSION_PROGRAM dbus-run-session)
find_program(SCENARA_XVFB_PROGRAM Xvfb)
find_program(SCENARA_NODE_PROGRAM NAMES node nodejs)
foreach(program GSETTINGS DCONF COMPILE_SCHEMAS XFCONF_QUERY DBUS_RUN_SESSION XVFB)
  if(NOT SCENARA_${program}_PROGRAM)
    message(WARNING "desktop tests: ${program} not found; the tests that use it will fail")
  endif()
endforeach()

function(scenara_gio_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE scenara_desktop_gio scenara_desktop_plasma
    scenara_test_support GTest::gtest scenara_warnings)
  target_compile_definitions(${name} PRIVATE
    SCENARA_GSETTINGS="${SCENARA_GSETTINGS_PROGRAM}"
    SCENARA_DCONF="${SCENARA_DCONF_PROGRAM}"
    SCENARA_COMPILE_SCHEMAS="${SCENARA_COMPILE_SCHEMAS_PROGRAM}"
    SCENARA_XFCONF_QUERY="${SCENARA_XFCONF_QUERY_PROGRAM}"
    SCENARA_XVFB="${SCENARA_XVFB_PROGRAM}"
    SCENARA_NODE="${SCENARA_NODE_PROGRAM}")
endfunction()

# Adds a ctest test running `target` with `args`, under a private session bus when BUS is given.
function(scenara_gio_add_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 opt "BUS" "" "ARGS;ENVIRONMENT")
  if(opt_BUS)
    add_test(NAME ${name} COMMAND ${SCENARA_DBUS_RUN_SESSION_PROGRAM} -- $<TARGET_FILE:${target}>
      ${opt_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${target} ${opt_ARGS})
  endif()
  # The gsettings tool prints a stored value in the locale's charset: under the C locale every
  # letter beyond ASCII would come back as "?", whatever the store holds.
  set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT 300
    ENVIRONMENT "LC_ALL=C.UTF-8;${opt_ENVIRONMENT}")
endfunction()

scenara_gio_test(scenara_gsettings_keyfile_test GSettingsKeyfileTest.cpp)
scenara_gio_add_test(desktop.gsettings.keyfile scenara_gsettings_keyfile_test)

scenara_gio_test(scenara_gsettings_dconf_test GSettingsDconfTest.cpp)
scenara_gio_add_test(desktop.gsettings.dconf scenara_gsettings_dconf_test BUS
  ARGS --gtest_filter=-GSettingsDconfNoBus.*)
scenara_gio_add_test(desktop.gsettings.dconf-no-bus scenara_gsettings_dconf_test
  ARGS --gtest_filter=GSettingsDconfNoBus.*
  ENVIRONMENT DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/scenara-no-bus)

scenara_gio_test(scenara_gsettings_schema_test GSettingsSchemaTest.cpp)
scenara_gio_add_test(desktop.gsettings.schemas scenara_gsettings_schema_test
  ARGS --gtest_filter=GSettingsSchemas.*)
scenara_gio_add_test(desktop.gsettings.memory scenara_gsettings_schema_test
  ARGS --gtest_filter=GSettingsMemory.* ENVIRONMENT GSETTINGS_BACKEND=memory)

scenara_gio_test(scenara_xfce_wallpaper_test XfceWallpaperTest.cpp)
scenara_gio_add_test(desktop.xfce scenara_xfce_wallpaper_test BUS)

# The session bus: a private one for the test's lifetime.
add_executable(scenara_desktop_bus_tests AwesomeWallpaperTest.cpp DetectSessionBusTest.cpp
  EnlightenmentWallpaperTest.cpp)
target_link_libraries(scenara_desktop_bus_tests PRIVATE scenara_desktop_detect scenara_desktop_gio
  scenara_test_support GTest::gtest_main scenara_warnings)
add_test(NAME desktop.session_bus
  COMMAND dbus-run-session -- $<TARGET_FILE:scenara_desktop_bus_tests>)
set_tests_properties(desktop.session_bus PROPERTIES LABELS "desktop_commands;dbus" TIMEOUT 60)

# plasmashell is not in Debian: a stand-in of ours takes its place on the private bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SCENARA_PLASMA_STANDIN REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(scenara_plasma_shell plasma_shell.cpp)
target_link_libraries(scenara_plasma_shell PRIVATE PkgConfig::SCENARA_PLASMA_STANDIN
  scenara_warnings)
scenara_gio_test(scenara_plasma_wallpaper_test PlasmaWallpaperTest.cpp)
target_link_libraries(scenara_plasma_wallpaper_test PRIVATE GTest::gtest_main)
target_compile_definitions(scenara_plasma_wallpaper_test PRIVATE
  SCENARA_PLASMA_SHELL="$<TARGET_FILE:scenara_plasma_shell>"
  SCENARA_PLASMA_CHECK="${CMAKE_CURRENT_SOURCE_DIR}/plasma_check.js")
add_dependencies(scenara_plasma_wallpaper_test scenara_plasma_shell)
scenara_gio_add_test(desktop.plasma scenara_plasma_wallpaper_test BUS)
