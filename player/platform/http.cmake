# HTTPS on libcurl.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
player_library(player_platform_http
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/http.cpp
    LIBS PkgConfig::LIBCURL player_platform_base)
