# Network inference on OpenCV DNN (stands in for the GPU inference runtime).
find_package(OpenCV QUIET COMPONENTS core dnn)
if(OpenCV_FOUND)
    set(_player_opencv_libs opencv_core opencv_dnn)
    set(_player_opencv_includes ${OpenCV_INCLUDE_DIRS})
else()
    # Debian's libopencv-*-dev packages ship no CMake package file without libopencv-dev.
    find_path(_player_opencv_includes opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
    find_library(_player_opencv_core opencv_core REQUIRED)
    find_library(_player_opencv_dnn opencv_dnn REQUIRED)
    set(_player_opencv_libs ${_player_opencv_dnn} ${_player_opencv_core})
endif()
# The model checker reads models with libonnx's protobuf classes and checker.
find_package(Protobuf REQUIRED)
find_package(ONNX CONFIG REQUIRED)
player_library(player_platform_inference
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/inference.cpp ${CMAKE_CURRENT_LIST_DIR}/inference_layers.cpp
            ${CMAKE_CURRENT_LIST_DIR}/onnx_model_check.cpp
    LIBS player_platform_base)
target_link_libraries(player_platform_inference PRIVATE onnx onnx_proto protobuf::libprotobuf)
target_include_directories(player_platform_inference SYSTEM PRIVATE ${_player_opencv_includes})
target_link_libraries(player_platform_inference PRIVATE ${_player_opencv_libs})
