# The handler's tick path (CustomMdSpi::OnRtnDepthMarketData, save modes 0).
add_executable(dispatch_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_benchmark.cc
  ${CMAKE_SOURCE_DIR}/dispatch/tick_test_records.cc)
target_link_libraries(dispatch_benchmark PRIVATE torva_dispatch benchmark::benchmark)
torva_set_warnings(dispatch_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS dispatch_benchmark)
