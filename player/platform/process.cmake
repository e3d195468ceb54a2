# Child programs from argument lists: run with a time limit, or started to outlive us
# (posix_spawn, pidfd).
player_library(player_platform_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/process.cpp
    LIBS Threads::Threads)
