# The delivered tick formats alone (formatting and SendTickEvent, no handler).
add_executable(tick_formats_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/tick_formats_benchmark.cc
  ${CMAKE_SOURCE_DIR}/dispatch/tick_test_records.cc)
target_link_libraries(tick_formats_benchmark PRIVATE torva_tick_formats benchmark::benchmark)
torva_set_warnings(tick_formats_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS tick_formats_benchmark)
