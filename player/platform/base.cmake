# Text, registry, crypto and system layers.
find_package(OpenSSL REQUIRED)
player_library(player_platform_base
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/text.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_names.cpp
        ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
        ${CMAKE_CURRENT_LIST_DIR}/registry_write_gate.cpp
        ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp
        ${CMAKE_CURRENT_LIST_DIR}/system.cpp
    LIBS OpenSSL::Crypto Threads::Threads)
