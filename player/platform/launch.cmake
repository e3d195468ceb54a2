#Starting programs with argument lists(posix_spawn).
#(Do not run clang - format on.cmake files : it mangles them.)
player_library(player_platform_launch SOURCES ${CMAKE_CURRENT_LIST_DIR} / launch.cpp)
