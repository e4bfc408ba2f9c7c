# Tests of the torva tool: unit tests of its pieces, the demo run end to end, the commands
# on files the tests write, and the charts rendered in headless Chromium.
torva_add_test(torva_tool_test
  SOURCES chart_address_test.cc chart_page_test.cc chart_points_test.cc event_sink_test.cc host_os_test.cc
          live_bars_test.cc message_printer_test.cc record_tables_test.cc scratch_tree_test.cc
          text_table_test.cc time_text_test.cc time_zone_test.cc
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

# One script of tests/ run against the built torva in a scratch folder of its own, with
# TZ=CST-8. Scripts print "<script>: PASSED"; those that need Chromium exit 77 without it.
function(torva_tool_check name script timeout labels)
  get_filename_component(stem ${script} NAME_WE)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${script}
            --torva $<TARGET_FILE:torva> ${torva_runner}
            --work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TZ=CST-8" TIMEOUT ${timeout} LABELS "${labels}" SKIP_RETURN_CODE 77
    PASS_REGULAR_EXPRESSION "${stem}: PASSED")
endfunction()

# torva demo from the build: its summary and the files it leaves.
torva_tool_check(torva_demo check_demo.py 600 "threaded;integration")
# torva chart on known bar files, rendered offline in headless Chromium.
torva_tool_check(torva_chart_render check_chart.py 300 integration)
# The read-back, resample and tdx commands on files made by the test itself.
torva_tool_check(torva_commands check_commands.py 300 integration)
# torva record against torva front, with a dropped connection to rebuild.
torva_tool_check(torva_record check_record.py 300 "threaded;integration")
# torva record --chart against torva front, watched live by headless Chromium; only where
# the build has the live chart (not Windows).
if(TORVA_HTTPLIB_FOUND)
  torva_tool_check(torva_live_chart check_live_chart.py 300 "threaded;integration")
endif()

# The market-data bus on a real three-node nats-server cluster (under a minute): leader,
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
