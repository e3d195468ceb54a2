# Compute devices (CUDA driver looked up at run time) and the CPU worker pool.
player_library(player_platform_compute
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/compute.cpp
    LIBS Threads::Threads ${CMAKE_DL_LIBS})
