# The market-data bus on a three-node nats-server cluster (where the bus is built).
if(TARGET torva_bus)
  add_executable(bus_benchmark ${CMAKE_CURRENT_LIST_DIR}/bus_benchmark.cc)
  target_link_libraries(bus_benchmark PRIVATE torva_bus torva_public_headers benchmark::benchmark)
  torva_set_warnings(bus_benchmark)
  # GCC 12 at -O3 mistakes string concatenation for overlapping copies.
  target_compile_options(bus_benchmark PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  list(APPEND TORVA_BENCHMARK_TARGETS bus_benchmark)
endif()
