# window_bench: the window's processor time against zentrik-track's on the
# same zentrik-sim stream (30 frames a second of 640 x 480), idle and with
# the timer running, both read from /proc; prints % of a core and the ratio.
zentrik_add_benchmark(window_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_loop_bench_support)
target_compile_definitions(window_bench PRIVATE
  ZENTRIK_WINDOW_EXECUTABLE="$<TARGET_FILE:zentrik>"
  ZENTRIK_TRACK_EXECUTABLE="$<TARGET_FILE:zentrik-track>")
add_dependencies(window_bench zentrik zentrik-track)
