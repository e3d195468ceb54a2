# One frame of the main window's interface path: overlay drawing, upload,
# composite and the sRGB pass, repainted in full, in part and unchanged; and the recording
# of a playback frame's overlay (subtitle, information panel, toast), unchanged.
player_bench(window_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp
    LIBS player_ui player_subtitles player_core player_platform_window player_platform_draw
         player_platform_base)
