# The tracking work's benchmarks.
#
# scan_bench: one frame's scan and choice of the winning column against the
# same work done with OpenCV; prints ns per frame and the ratio ours / OpenCV.
# Both sides' outputs are checked against tests/support/ScanReference first.
zentrik_add_benchmark(scan_bench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_check.h
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_frames.h
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_sides.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench_sides.h
    ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_tracking zentrik_scan_support Zentrik::OpenCV)

# wait_bench: the CPU time of a 2 s reply wait through PumpEventsUntil
# against a loop that polls the event queue; prints both and the ratio.
zentrik_add_benchmark(wait_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wait_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_platform_qt Qt6::Core)
