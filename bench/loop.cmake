# The loop's benchmark and the soak share the rig and the child processes.
add_library(zentrik_loop_bench_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/loop_bench_processes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loop_bench_processes.h
  ${CMAKE_CURRENT_LIST_DIR}/loop_bench_rig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loop_bench_rig.h)
target_link_libraries(zentrik_loop_bench_support
  PUBLIC zentrik_settings Qt6::Core
  PRIVATE Zentrik::OpenCV)
target_include_directories(zentrik_loop_bench_support PUBLIC "${PROJECT_SOURCE_DIR}")
target_compile_definitions(zentrik_loop_bench_support PRIVATE
  ZENTRIK_SIM_EXECUTABLE="$<TARGET_FILE:zentrik-sim>"
  ZENTRIK_TRACK_EXECUTABLE="$<TARGET_FILE:zentrik-track>")
add_dependencies(zentrik_loop_bench_support zentrik-sim zentrik-track)

# loop_bench: the tracking loop end to end, zentrik-track as a process
# against zentrik-sim and against a rig on loopback that timestamps each
# frame's send and each command's arrival; the peer is a raw
# cv::VideoCapture::read client in the same run. Prints cycles per second
# and the frame-to-command latency (median, 95th percentile) with their
# ratios to the peer; and the same latency with zentrik-track's web view
# watched at 5 fps and at the cycle's rate against none, with the serving's
# CPU as a share of the tracker's.
zentrik_add_benchmark(loop_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/loop_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loop_bench_peer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loop_bench_peer.h
    ${CMAKE_CURRENT_LIST_DIR}/loop_bench_viewer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loop_bench_viewer.h
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_loop_bench_support Zentrik::OpenCV)
