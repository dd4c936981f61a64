# Tests of the desktop program with a real window under Xvfb, and of its tray under a private
# D-Bus session with the test's own StatusNotifierWatcher.

pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_executable(tray_probe ${CMAKE_CURRENT_LIST_DIR}/tray_probe.cpp)
target_link_libraries(tray_probe PRIVATE quellorin_gtk)
add_executable(sni_watcher ${CMAKE_CURRENT_LIST_DIR}/sni_watcher.c)
target_link_libraries(sni_watcher PRIVATE PkgConfig::GIO)
target_compile_options(sni_watcher PRIVATE -Wno-pedantic)

add_executable(test_gui ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded_assets_test.cpp ${CMAKE_CURRENT_LIST_DIR}/child.cpp)
target_link_libraries(test_gui PRIVATE test_support quellorin_assets GTest::gtest_main)
target_compile_definitions(test_gui PRIVATE
  QUELLORIN_TRAY_PROBE="$<TARGET_FILE:tray_probe>" QUELLORIN_SNI_WATCHER="$<TARGET_FILE:sni_watcher>")
add_dependencies(test_gui quellorin tray_probe sni_watcher)
if(TARGET quellorin-update-test)
  add_dependencies(test_gui quellorin-update-test)
  target_compile_definitions(test_gui PRIVATE QUELLORIN_UPDATE_TEST_PROGRAM="$<TARGET_FILE:quellorin-update-test>")
endif()

# One entry runs every window and tray test (over 20, each starting the program): on a loaded
# two-core machine that takes many minutes, so its limit is far above the per-test one.
add_test(NAME gui COMMAND ${CMAKE_CURRENT_LIST_DIR}/under_xvfb.sh $<TARGET_FILE:test_gui>)
set_tests_properties(gui PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
