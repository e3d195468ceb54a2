# Framebuffer read-back for the frame-sharing sender.
player_library(player_platform_gl_readback
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gl_readback.cpp
    LIBS player_platform_gl)
