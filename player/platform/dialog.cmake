# The file dialogs, the clipboard and the desktop's services on Qt 6 Widgets.
# (Do not run clang-format on .cmake files: it mangles them.)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
player_library(player_platform_dialog
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_dialog_gate.cpp
        ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
    LIBS player_platform_base Qt6::Core Qt6::Gui Qt6::Widgets)
