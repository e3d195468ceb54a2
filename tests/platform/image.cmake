player_test(platform_image_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
    LIBS player_platform_image PkgConfig::TURBOJPEG)
