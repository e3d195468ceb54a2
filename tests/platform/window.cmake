player_test(platform_window_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
    LIBS player_platform_window)
