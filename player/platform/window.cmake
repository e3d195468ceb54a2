# The main window on Qt 6 Widgets (menus, timers, messages), its GL surface,
# and the single-instance lock and hand-over socket.
# (Do not run clang-format on .cmake files: it mangles them.)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
player_library(player_platform_window
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/window.cpp
        ${CMAKE_CURRENT_LIST_DIR}/menu_bar_keys.cpp
        ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
    LIBS player_platform_base player_platform_dialog player_platform_gl Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
