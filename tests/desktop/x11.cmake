# The X11 root-window setter: its pure parts (fill geometry, scaling, pixel packing), the setter
# against private Xvfb servers, and the program's whole apply path on Xvfb with openbox, checked
# against ImageMagick.
add_executable(scenara_x11_tests
  ${CMAKE_CURRENT_LIST_DIR}/FluxboxWallpaperTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11FillTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11PixelsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11RootTest.cpp)
target_link_libraries(scenara_x11_tests PRIVATE scenara_desktop_x11 scenara_picture scenara_codecs_linked
  scenara_test_support GTest::gtest_main scenara_warnings)
target_compile_definitions(scenara_x11_tests PRIVATE SCENARA_TESTDATA="${SCENARA_TEST_DATA_SEEN}")
gtest_discover_tests(scenara_x11_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS desktop_x11 TIMEOUT 120)

# One picture applied as the program applies it, on the headless toolkit: with the program's
# modules where the build makes them (the decoders' libraries loaded at their first use, none
# linked), else with the decoders linked in.
add_executable(scenara_apply_picture ${CMAKE_CURRENT_LIST_DIR}/apply_picture.cpp)
target_link_libraries(scenara_apply_picture PRIVATE scenara_core scenara_headless
  scenara_desktop_x11 scenara_picture scenara_warnings)
if(TARGET scenara_module_loader)
  get_property(scenara_modules GLOBAL PROPERTY SCENARA_MODULES)
  target_link_libraries(scenara_apply_picture PRIVATE scenara_module_loader)
  target_compile_definitions(scenara_apply_picture PRIVATE SCENARA_APPLY_WITH_MODULES=1)
  target_link_options(scenara_apply_picture PRIVATE -Wl,--as-needed)
  add_dependencies(scenara_apply_picture ${scenara_modules})
else()
  target_link_libraries(scenara_apply_picture PRIVATE scenara_codecs_linked)
endif()

# A pixmap's pixels as a PPM file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SCENARA_X11_DUMP_LIBS REQUIRED IMPORTED_TARGET xcb)
add_executable(scenara_x11_pixmap_dump ${CMAKE_CURRENT_LIST_DIR}/X11PixmapDump.cpp)
target_link_libraries(scenara_x11_pixmap_dump PRIVATE PkgConfig::SCENARA_X11_DUMP_LIBS
  scenara_warnings)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME desktop.x11.e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/x11_root_e2e.py
          --apply $<TARGET_FILE:scenara_apply_picture>
          --dump $<TARGET_FILE:scenara_x11_pixmap_dump>
          --testdata ${SCENARA_TEST_DATA})
set_tests_properties(desktop.x11.e2e PROPERTIES LABELS "e2e;desktop_x11" TIMEOUT 240 PROCESSORS 2)
