# The batch conversions on 1,000,000 ticks or bars, beside tight hand-written loops
# (convert_benchmark) and beside numpy/pandas pipelines on the same files
# (benchmarks/convert_compare.py, run with the system Python).
add_executable(convert_benchmark ${CMAKE_CURRENT_LIST_DIR}/convert_benchmark.cc)
target_link_libraries(convert_benchmark PRIVATE torva_convert torva_convert_fixtures
                                                benchmark::benchmark)
torva_set_warnings(convert_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS convert_benchmark)
