# Keep-awake layer against a private dbus-daemon and a fake screen-saver service.
find_package(Qt6 REQUIRED COMPONENTS Core DBus)
player_test(platform_power_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/power_test.cpp
    LIBS player_platform_power Qt6::Core Qt6::DBus
    TIMEOUT 60)
