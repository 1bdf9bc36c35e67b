# Desktop detection, the program runner, the setters that run a desktop's own program, the
# dispatching wallpaper, linked without the other backends, and the showing while saving.
add_executable(scenara_desktop_commands_tests
  CommandWallpaperTest.cpp
  DesktopWallpaperTest.cpp
  DetectDesktopTest.cpp
  ProgramRunnerTest.cpp
  ShownWhileSavedTest.cpp
)
target_link_libraries(scenara_desktop_commands_tests PRIVATE scenara_desktop_detect
  scenara_desktop_commands scenara_test_support GTest::gtest_main scenara_warnings)
target_compile_definitions(scenara_desktop_commands_tests PRIVATE
  SCENARA_STUB_TOOL="${CMAKE_CURRENT_SOURCE_DIR}/stub_tool.sh")
# One label: gtest_discover_tests would split a list of them.
gtest_discover_tests(scenara_desktop_commands_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS desktop_commands TIMEOUT 60)

# A real headless sway, run as an unprivileged user when the tests run as root.
add_executable(scenara_desktop_sway_tests CommandWallpaperSwayTest.cpp)
target_link_libraries(scenara_desktop_sway_tests PRIVATE scenara_desktop_commands
  scenara_test_support GTest::gtest_main scenara_warnings)
target_compile_definitions(scenara_desktop_sway_tests PRIVATE
  SCENARA_SWAY_LAUNCHER="${CMAKE_CURRENT_SOURCE_DIR}/sway_headless.sh")
add_test(NAME desktop.sway_headless COMMAND scenara_desktop_sway_tests)
set_tests_properties(desktop.sway_headless PROPERTIES LABELS "desktop_commands;sway" TIMEOUT 120)
