player_test(platform_codepage_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp
    LIBS player_platform_codepage)
