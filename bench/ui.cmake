# The on-screen interface drawn on the CPU: the control bar while a video plays,
# with and without the option popup and the information panel.
player_bench(ui_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_overlay.cpp
    LIBS player_ui player_platform_window player_platform_draw)
