# tune_bench: the tuner's re-run of a 1,000-frame recording at a new
# tolerance (ReplayFrames over the frames held in memory) against decoding
# the same frames with OpenCV alone (imread of each PNG), in the same run.
# Prints ms per whole recording and the ratio re-run / decode.
zentrik_add_benchmark(tune_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tune_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
    ${CMAKE_CURRENT_LIST_DIR}/CollectingReporter.h
  LIBRARIES zentrik_tune zentrik_recording zentrik_scan_support Zentrik::OpenCV Qt6::Core)
