# Owner-only folders and exclusively created files.
# (Do not run clang-format on .cmake files: it mangles them.)
player_library(player_platform_files
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/private_files.cpp)
