# OpenGL contexts on Qt 6 and small GL helpers (shader programs).
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(OpenGL REQUIRED)

player_library(player_platform_gl
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/gl_context.cpp
        ${CMAKE_CURRENT_LIST_DIR}/gl_program.cpp
    LIBS Qt6::Gui OpenGL::GL)
