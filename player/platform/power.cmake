# Keep-awake during playback: org.freedesktop.ScreenSaver on Qt 6 D-Bus.
# (Do not run clang-format on .cmake files: it mangles them.)
find_package(Qt6 REQUIRED COMPONENTS Core DBus)
player_library(player_platform_power
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/power.cpp
    LIBS Qt6::Core Qt6::DBus Threads::Threads)
