# flood_bench: the CPU cost of a flood of unprompted controller data, as
# zentrik-track receives and bounds it between cycles, against a plain
# QTcpSocket that reads and drops the same bytes from the same loopback
# sender; prints both and the ratio, for 100 MB and 200 MB; then the window's
# reply log (the real window, offscreen) against zentrik-track on 200 MB.
zentrik_add_benchmark(flood_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flood_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioTable.h
    ${CMAKE_CURRENT_LIST_DIR}/Rounds.h
  LIBRARIES zentrik_headless zentrik_window zentrik_test_support Qt6::Core Qt6::Network Qt6::Widgets)
