# soak: 10,000 cycles of zentrik-track against zentrik-sim and against the
# loop rig; the tracker's resident memory and open files after 100 cycles
# and at the end, and its slowest cycle. Run by hand (see soak.cpp).
zentrik_add_benchmark(soak
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak.cpp
  LIBRARIES zentrik_loop_bench_support)
