# Seek-bar thumbnails (request to stored thumbnail), the frame-sharing copy and read-back.
find_package(Qt6 REQUIRED COMPONENTS Gui)
player_bench(seek_spout_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/seek_spout_bench.cpp
    LIBS player_playback player_platform_gl_readback player_test_support Qt6::Gui)
target_compile_definitions(seek_spout_bench PRIVATE
    PLAYER_BENCH_CLIPS="${CMAKE_CURRENT_BINARY_DIR}/clips")
