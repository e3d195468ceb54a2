player_test(platform_window_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
    LIBS player_platform_window)

# A drop and a title on a real window, under a virtual display.
player_test(platform_window_drop_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_drop_test.cpp
    LIBS player_platform_window)

# A second X client destroys the window, as xdotool windowclose does.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
player_test(platform_window_destroy_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_destroy_test.cpp
    LIBS player_platform_window PkgConfig::XCB)
