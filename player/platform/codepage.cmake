# Code pages 949 (glibc iconv) and 1252 (own table), UTF-16 byte streams.
player_library(player_platform_codepage
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp)
