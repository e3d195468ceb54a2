# The file dialogs on Qt Widgets, under a virtual display.
find_package(Qt6 REQUIRED COMPONENTS Test)
player_test(platform_file_dialog_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_dialog_test.cpp
    LIBS player_test_dialog_stand_ins player_platform_dialog Qt6::Test)
player_test(platform_desktop_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp
    LIBS player_platform_dialog Qt6::Gui)
