# Named shared memory and semaphores.
player_test(platform_shm_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shm_test.cpp
    LIBS player_platform_shm
    TIMEOUT 60)
