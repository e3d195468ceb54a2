# Seek-bar thumbnails (request to stored thumbnail) and the frame-sharing copy.
player_bench(seek_spout_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/seek_spout_bench.cpp
    LIBS player_playback)
target_compile_definitions(seek_spout_bench PRIVATE
    PLAYER_BENCH_CLIPS="${CMAKE_CURRENT_BINARY_DIR}/clips")
