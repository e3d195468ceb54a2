# Tests of the text, registry, crypto and system layers: one program each.
foreach(_layer text file_names registry crypto system)
    player_test(platform_${_layer}_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_layer}_test.cpp
        LIBS player_platform_base)
endforeach()
target_link_libraries(platform_registry_test PRIVATE player_test_registry_fault)
