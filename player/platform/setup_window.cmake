# The runtime-setup window on Qt 6 Widgets.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
player_library(player_platform_setup_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_window.cpp
    LIBS Qt6::Core Qt6::Gui Qt6::Widgets)
