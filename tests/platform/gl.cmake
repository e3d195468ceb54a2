find_package(Qt6 REQUIRED COMPONENTS Gui)
player_test(platform_gl_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gl_context_test.cpp
    LIBS player_platform_gl Qt6::Gui
    TIMEOUT 120)
