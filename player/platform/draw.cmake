# Interface drawing on QPainter and the window's GL render targets.
# (Do not run clang-format on .cmake files: it mangles them.)
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
find_package(OpenGL REQUIRED)
player_library(player_platform_draw
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw.cpp
    LIBS player_platform_base player_platform_gl Qt6::Core Qt6::Gui OpenGL::GL)
