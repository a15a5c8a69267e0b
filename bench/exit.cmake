# exit_bench: how long each program takes to end once asked to (SIGTERM, which
# closes a window as its close button does), against a bare Qt program's
# close in the same run: the window on a running and on a stalled stream, the
# tuner on a recording, the simulator with a tracker connected. Prints ms and
# the ratio to the bare program's.
add_executable(exit_bench_peer ${CMAKE_CURRENT_LIST_DIR}/exit_bench_peer.cpp)
target_link_libraries(exit_bench_peer PRIVATE zentrik_settings zentrik_platform_qt Qt6::Widgets)
zentrik_add_benchmark(exit_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exit_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
  LIBRARIES zentrik_loop_bench_support)
target_compile_definitions(exit_bench PRIVATE
  ZENTRIK_WINDOW_EXECUTABLE="$<TARGET_FILE:zentrik>"
  ZENTRIK_TUNE_EXECUTABLE="$<TARGET_FILE:zentrik-tune>"
  ZENTRIK_SIM_EXECUTABLE="$<TARGET_FILE:zentrik-sim>"
  ZENTRIK_TRACK_EXECUTABLE="$<TARGET_FILE:zentrik-track>"
  ZENTRIK_EXIT_PEER_EXECUTABLE="$<TARGET_FILE:exit_bench_peer>")
add_dependencies(exit_bench zentrik zentrik-tune zentrik-sim zentrik-track exit_bench_peer)
