# The front simulator feeding one client over loopback.
add_executable(ctpsim_front_benchmark ${CMAKE_CURRENT_SOURCE_DIR}/ctpsim_front_benchmark.cc)
target_link_libraries(ctpsim_front_benchmark PRIVATE ctpsim_front thostmduserapi_se
                      benchmark::benchmark)
torva_set_warnings(ctpsim_front_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS ctpsim_front_benchmark)
