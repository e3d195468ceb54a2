player_bench(subtitles_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/subtitles_parse.cpp
    LIBS player_subtitles)
