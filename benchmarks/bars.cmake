# Bar engine benchmarks: live aggregation, JSON/XML append flatness, GetKlines.
add_executable(bars_benchmark ${CMAKE_CURRENT_LIST_DIR}/bars_benchmark.cc)
target_link_libraries(bars_benchmark PRIVATE torva_bars torva_file_faults benchmark::benchmark)
torva_set_warnings(bars_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS bars_benchmark)
