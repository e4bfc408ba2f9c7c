# Bad input from the host to every slot of the service object made by CreateMdClass
# (the exports compiled in, as in the library), with the bundled client library loaded at
# run time from beside the test program.
add_library(bad_input_support STATIC bad_input_fixture.cc ${CMAKE_SOURCE_DIR}/service/exports.cc)
# The exports are part of this program, not imported from the library.
target_compile_definitions(bad_input_support PUBLIC TORVA_BUILDING_LIBRARY)
target_link_libraries(bad_input_support PUBLIC torva_service torva_test_support
                                               torva_gtest_main)
target_include_directories(bad_input_support PUBLIC ${CMAKE_SOURCE_DIR})
torva_set_warnings(bad_input_support)

torva_add_test(bad_input_session_test
  SOURCES bad_input_session_test.cc
  LIBS bad_input_support)
add_dependencies(bad_input_session_test thostmduserapi_se)

torva_add_test(bad_input_batch_test
  SOURCES bad_input_batch_fixture.cc bad_input_stored_test.cc bad_input_convert_test.cc
  LIBS bad_input_support torva_ticks_test_support)
add_dependencies(bad_input_batch_test thostmduserapi_se)

torva_add_test(bad_input_live_test
  SOURCES bad_input_live_test.cc
  LIBS bad_input_support ctpsim_front
  LABELS threaded)
add_dependencies(bad_input_live_test thostmduserapi_se)
