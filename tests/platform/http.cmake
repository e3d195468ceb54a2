player_test(platform_http_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
    LIBS player_platform_http player_test_support)
target_link_libraries(platform_http_test PRIVATE player_test_silent_name_server)
