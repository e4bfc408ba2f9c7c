# The batch conversions' internal routines on 1,000,000 ticks or bars, beside tight
# hand-written loops (benchmarks/run --internal).
add_executable(convert_benchmark ${CMAKE_CURRENT_LIST_DIR}/convert_benchmark.cc)
target_link_libraries(convert_benchmark PRIVATE torva_convert torva_convert_fixtures
                                                benchmark::benchmark)
torva_set_warnings(convert_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS convert_benchmark)
