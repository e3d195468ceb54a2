# Runtime setup: the own inflate beside zlib on the same data, and CRC-32.
find_package(ZLIB REQUIRED)
player_bench(setup_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_inflate.cpp
    LIBS player_setup ZLIB::ZLIB)
