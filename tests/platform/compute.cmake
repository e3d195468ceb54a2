player_test(platform_compute_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/compute_test.cpp
    LIBS player_platform_compute)
