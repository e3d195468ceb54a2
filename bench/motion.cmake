# CPU twin kernels beside memcpy of the same bytes; stand-in network runs.
player_bench(bench_motion_kernels
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_kernels.cpp
    LIBS player_motion)
if(TARGET motion_standin)
    player_bench(bench_motion_network
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_network.cpp
        LIBS player_platform_inference motion_standin)
    target_compile_definitions(bench_motion_network PRIVATE
        PLAYER_MOTION_MODEL="${PLAYER_MOTION_MODEL_COPY}")
endif()

# Interpolation quality on moving crops of photographs (scripts/quality).
add_executable(motion_quality ${CMAKE_CURRENT_LIST_DIR}/motion_quality.cpp)
target_compile_options(motion_quality PRIVATE ${PLAYER_WARNINGS})
target_include_directories(motion_quality PRIVATE ${PROJECT_SOURCE_DIR}/player)
target_link_libraries(motion_quality PRIVATE player_motion)
