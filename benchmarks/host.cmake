# The library as a host sees it (benchmarks/run compares each case with its baseline).
add_executable(host_benchmark ${CMAKE_CURRENT_LIST_DIR}/host_benchmark.cc)
target_link_libraries(host_benchmark PRIVATE torva_ctp torva_public_headers torva_platform
                      torva_convert_fixtures ctpsim_front thostmduserapi_se)
torva_set_warnings(host_benchmark)
list(APPEND TORVA_BENCHMARK_TARGETS host_benchmark)
