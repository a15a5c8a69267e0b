# webcam_bench: the capture thread on a V4L2 webcam in the mode the camera
# control chooses, against OpenCV's default open of the same device: frame
# age at hand-out and the thread's processor time. Needs a webcam; the test
# machine has vivid: scripts/vm --vivid build/bench/webcam_bench
zentrik_add_benchmark(webcam_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/webcam_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_platform_camera Zentrik::OpenCV Qt6::Core)
