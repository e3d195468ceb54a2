player_bench(playlist_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/playlist_vault.cpp
    LIBS player_playlist player_test_support)
