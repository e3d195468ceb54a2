# Named shared memory and semaphores (POSIX shm_open, sem_open) for the frame-sharing sender.
player_library(player_platform_shm
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shm.cpp
    LIBS Threads::Threads)
