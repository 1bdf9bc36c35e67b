# Desktop detection, the program runner, the setters that run a desktop's own program, and the
# dispatching wallpaper. Built from their own sources so that these tests link without the other
# backends.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SCENARA_CMD_GIO REQUIRED IMPORTED_TARGET gio-2.0)

set(scenara_cmd_src ${PROJECT_SOURCE_DIR}/src/platform/desktop)
add_library(scenara_desktop_commands STATIC
  ${scenara_cmd_src}/CommandWallpaper.cpp
  ${scenara_cmd_src}/Desktop.cpp
  ${scenara_cmd_src}/DesktopWallpaper.cpp
  ${scenara_cmd_src}/ProgramRunner.cpp
)
target_include_directories(scenara_desktop_commands PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(scenara_desktop_commands PUBLIC PkgConfig::SCENARA_CMD_GIO
  PRIVATE scenara_warnings)

add_executable(scenara_desktop_commands_tests
  CommandWallpaperTest.cpp
  DesktopWallpaperTest.cpp
  DetectDesktopTest.cpp
  ProgramRunnerTest.cpp
)
target_link_libraries(scenara_desktop_commands_tests PRIVATE scenara_desktop_commands
  scenara_test_support GTest::gtest_main scenara_warnings)
target_compile_definitions(scenara_desktop_commands_tests PRIVATE
  SCENARA_STUB_TOOL="${CMAKE_CURRENT_SOURCE_DIR}/stub_tool.sh")
# One label: gtest_discover_tests would split a list of them.
gtest_discover_tests(scenara_desktop_commands_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS desktop_commands TIMEOUT 60)

# The session bus: a private one for the test's lifetime.
add_executable(scenara_desktop_bus_tests DetectSessionBusTest.cpp)
target_link_libraries(scenara_desktop_bus_tests PRIVATE scenara_desktop_commands
  scenara_test_support GTest::gtest_main scenara_warnings)
add_test(NAME desktop.session_bus
  COMMAND dbus-run-session -- $<TARGET_FILE:scenara_desktop_bus_tests>)
set_tests_properties(desktop.session_bus PROPERTIES LABELS "desktop_commands;dbus" TIMEOUT 60)

# A real headless sway, run as an unprivileged user when the tests run as root.
add_executable(scenara_desktop_sway_tests CommandWallpaperSwayTest.cpp)
target_link_libraries(scenara_desktop_sway_tests PRIVATE scenara_desktop_commands
  scenara_test_support GTest::gtest_main scenara_warnings)
target_compile_definitions(scenara_desktop_sway_tests PRIVATE
  SCENARA_SWAY_LAUNCHER="${CMAKE_CURRENT_SOURCE_DIR}/sway_headless.sh")
add_test(NAME desktop.sway_headless COMMAND scenara_desktop_sway_tests)
set_tests_properties(desktop.sway_headless PROPERTIES LABELS "desktop_commands;sway" TIMEOUT 120)
