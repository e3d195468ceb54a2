# The file-save dialog on Qt 6 Widgets.
# (Do not run clang-format on .cmake files: it mangles them.)
find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
player_library(player_platform_save_dialog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_dialog.cpp
    LIBS Qt6::Core Qt6::Widgets)
