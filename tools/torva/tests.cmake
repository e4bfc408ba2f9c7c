# Tests of the torva tool: unit tests of its pieces, the demo run end to end, and the
# chart rendered in headless Chromium.
torva_add_test(torva_tool_test
  SOURCES chart_page_test.cc chart_points_test.cc event_sink_test.cc host_os_test.cc message_printer_test.cc
          record_tables_test.cc scratch_tree_test.cc text_table_test.cc
          time_text_test.cc time_zone_test.cc
  LIBS torva_tool_core)

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
# Windows programs run through the cross build's emulator (wine).
set(torva_runner "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(torva_runner --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# torva demo from the build: its summary and the files it leaves.
add_test(NAME torva_demo
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_demo.py
          --torva $<TARGET_FILE:torva> ${torva_runner}
          --work ${CMAKE_CURRENT_BINARY_DIR}/demo_test)
set_tests_properties(torva_demo PROPERTIES
  ENVIRONMENT "TZ=CST-8" TIMEOUT 600 LABELS "threaded;integration"
  PASS_REGULAR_EXPRESSION "check_demo: PASSED")

# torva chart on a known bar file, rendered offline in headless Chromium; the screenshot
# must show candles of both colours. Skipped (77) where Chromium is not installed.
add_test(NAME torva_chart_render
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_chart.py
          --torva $<TARGET_FILE:torva> ${torva_runner}
          --work ${CMAKE_CURRENT_BINARY_DIR}/chart_test)
set_tests_properties(torva_chart_render PROPERTIES
  ENVIRONMENT "TZ=CST-8" TIMEOUT 300 LABELS "integration" SKIP_RETURN_CODE 77)

# The read-back, resample and tdx commands on files made by the test itself.
add_test(NAME torva_commands
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_commands.py
          --torva $<TARGET_FILE:torva> ${torva_runner}
          --work ${CMAKE_CURRENT_BINARY_DIR}/commands_test)
set_tests_properties(torva_commands PROPERTIES
  ENVIRONMENT "TZ=CST-8" TIMEOUT 300 LABELS "integration"
  PASS_REGULAR_EXPRESSION "check_commands: PASSED")

# torva record against torva front, with a dropped connection to rebuild.
add_test(NAME torva_record
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_record.py
          --torva $<TARGET_FILE:torva> ${torva_runner}
          --work ${CMAKE_CURRENT_BINARY_DIR}/record_test)
set_tests_properties(torva_record PROPERTIES
  ENVIRONMENT "TZ=CST-8" TIMEOUT 300 LABELS "threaded;integration"
  PASS_REGULAR_EXPRESSION "check_record: PASSED")

# The market-data bus on a real three-node nats-server cluster (about a minute): leader,
# mirror and whole-bus failures while recording; the mirror's files byte-identical at the
# end. Label "bus" selects it. Skipped (77) without nats-server.
find_program(TORVA_NATS_SERVER nats-server PATHS /usr/sbin /usr/bin)
if(TARGET torva_bus AND TORVA_NATS_SERVER)
  add_test(NAME torva_bus_cluster
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_bus_cluster.py
            --torva $<TARGET_FILE:torva> --work ${CMAKE_CURRENT_BINARY_DIR}/bus_cluster_test)
  set_tests_properties(torva_bus_cluster PROPERTIES
    ENVIRONMENT "TZ=CST-8;NATS_SERVER=${TORVA_NATS_SERVER}" TIMEOUT 300
    LABELS "bus;cluster;integration" SKIP_RETURN_CODE 77
    PASS_REGULAR_EXPRESSION "check_bus_cluster: PASSED")
endif()
