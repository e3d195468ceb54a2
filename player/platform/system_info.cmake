# Machine facts for the diagnostics report: os-release, uname, /proc, Qt 6 screens.
find_package(Qt6 REQUIRED COMPONENTS Gui)
player_library(player_platform_system_info
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_info.cpp
    LIBS Qt6::Gui)
