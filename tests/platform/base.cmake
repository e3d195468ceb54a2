# Tests of the text, registry, crypto and system layers.
player_test(platform_text_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    LIBS player_platform_base)
player_test(platform_registry_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
    LIBS player_platform_base)
player_test(platform_crypto_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_test.cpp
    LIBS player_platform_base)
player_test(platform_system_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
    LIBS player_platform_base)
