# Tick recording and GetTicks, each beside the plain loop it must keep up with.
add_executable(ticks_benchmark ${CMAKE_CURRENT_LIST_DIR}/ticks_benchmark.cc)
target_link_libraries(ticks_benchmark PRIVATE torva_ticks benchmark::benchmark)
target_compile_definitions(ticks_benchmark PRIVATE _FILE_OFFSET_BITS=64)
torva_set_warnings(ticks_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS ticks_benchmark)
