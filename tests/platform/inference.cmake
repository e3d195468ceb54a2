if(TARGET motion_standin)
    player_test(platform_inference_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/inference_test.cpp
        LIBS player_platform_inference motion_standin)
endif()

player_test(platform_inference_layers_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/inference_layers_test.cpp
    LIBS player_platform_inference)

# The model checker's fuzz entry point; in CTest it replays its corpus.
find_package(Protobuf REQUIRED)
find_package(ONNX CONFIG REQUIRED)
player_fuzz(fuzz_onnx_model_check
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_onnx_model_check.cpp
    LIBS player_platform_inference onnx_proto protobuf::libprotobuf
    CORPUS ${PROJECT_SOURCE_DIR}/tests/fixtures/motion/corpus_onnx_model_check)
