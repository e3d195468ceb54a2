# CPU twin kernels beside memcpy of the same bytes; stand-in network runs.
player_bench(bench_motion_kernels
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_kernels.cpp
    LIBS player_motion)
if(TARGET motion_standin)
    player_bench(bench_motion_network
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_network.cpp
        LIBS player_platform_inference motion_standin)
endif()
