# Decode + render + ring + presenter against libmpv's own render, and the presenter pass.
find_package(Qt6 REQUIRED COMPONENTS Gui)
player_bench(playback_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp
    LIBS player_playback player_test_support Qt6::Gui)
target_compile_definitions(playback_bench PRIVATE
    PLAYER_BENCH_CLIPS="${CMAKE_CURRENT_BINARY_DIR}/clips")
