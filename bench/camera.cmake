# camera_bench: the OpenCV camera control against a plain cv::VideoCapture
# read of the same source, in the same run: an MJPG file the program writes
# and an MJPEG stream it serves on loopback. Prints the hand-out latency, the
# picture copy's cost, their ratios to the raw read, and the peak resident
# memory with the camera running.
zentrik_add_benchmark(camera_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/MjpegServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/MjpegServer.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/TestPictures.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/TestPictures.h
  LIBRARIES zentrik_platform_camera zentrik_tracking Zentrik::OpenCV Qt6::Core Qt6::Network)
