# Child programs from argument lists with a time limit.
player_test(platform_process_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    LIBS player_platform_process
    TIMEOUT 60)
