# The tracking work's benchmarks.
#
# scan_bench: one frame's ScanFrame + ChooseDirection against the same work
# done with OpenCV; prints ns per frame and the ratio ours / OpenCV.
zentrik_add_benchmark(scan_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_tracking Zentrik::OpenCV)

# wait_bench: the CPU time of a 2 s reply wait through PumpEventsUntil
# against a loop that polls the event queue; prints both and the ratio.
zentrik_add_benchmark(wait_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wait_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_platform_qt Qt6::Core)
