# jump_bench: a box that jumps sides, and the time to the first decision on
# the new side: zentrik-track against FFmpeg's command line and OpenCV's
# reader, each on a stream of its own of the same kind (MJPEG, H.264 in
# MPEG-TS, H.264 over RTSP from the tests' relay and from GStreamer's RTSP
# server), all in the same run.
zentrik_add_benchmark(jump_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jump_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/FfmpegStream.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/FfmpegStream.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/TestStream.h
  LIBRARIES zentrik_tracking Zentrik::OpenCV Qt6::Core Qt6::Network)
target_compile_definitions(jump_bench PRIVATE
  ZENTRIK_TRACK_EXECUTABLE="$<TARGET_FILE:zentrik-track>"
  ZENTRIK_RTSP_RELAY="${PROJECT_SOURCE_DIR}/tests/platform/camera/rtsp-relay.pl"
  ZENTRIK_GST_RTSP_CAMERA="${PROJECT_SOURCE_DIR}/tests/platform/camera/gst-rtsp-camera.py")
add_dependencies(jump_bench zentrik-track)
