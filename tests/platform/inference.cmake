if(TARGET motion_standin)
    player_test(platform_inference_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/inference_test.cpp
        LIBS player_platform_inference motion_standin)
endif()

player_test(platform_inference_layers_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/inference_layers_test.cpp
    LIBS player_platform_inference)
