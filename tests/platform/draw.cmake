player_test(platform_draw_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_test.cpp
    LIBS player_platform_draw player_platform_window)
