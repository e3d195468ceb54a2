# Still images: JPEG on libjpeg-turbo.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
player_library(player_platform_image
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/image.cpp
    LIBS PkgConfig::TURBOJPEG)
