# frame_age_bench: how old an H.264 and an MJPEG frame are when the camera
# control hands them out, against cv::VideoCapture::read() of the same kind
# of stream in the same run; both streams served by Debian's ffmpeg with
# -listen 1 on loopback, every frame stamped with its number.
zentrik_add_benchmark(frame_age_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_age_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameStamp.h
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/FfmpegStream.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/FfmpegStream.h
    ${PROJECT_SOURCE_DIR}/tests/platform/camera/TestStream.h
  LIBRARIES zentrik_platform_camera zentrik_tracking Zentrik::OpenCV Qt6::Core Qt6::Network)
target_compile_definitions(frame_age_bench
  PRIVATE ZENTRIK_RTSP_RELAY="${PROJECT_SOURCE_DIR}/tests/platform/camera/rtsp-relay.pl"
          ZENTRIK_GST_RTSP_CAMERA="${PROJECT_SOURCE_DIR}/tests/platform/camera/gst-rtsp-camera.py")
