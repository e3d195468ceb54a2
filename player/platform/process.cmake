# Child programs from argument lists with a time limit (posix_spawn, pidfd).
player_library(player_platform_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/process.cpp
    LIBS Threads::Threads)
