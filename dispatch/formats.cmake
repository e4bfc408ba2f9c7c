# The delivered tick formats of event 74409 (record, text line, XML, JSON).
add_library(torva_tick_formats STATIC
  ${CMAKE_CURRENT_LIST_DIR}/delivered_tick_record.cc
  ${CMAKE_CURRENT_LIST_DIR}/tick_text_line.cc
  ${CMAKE_CURRENT_LIST_DIR}/tick_xml_document.cc
  ${CMAKE_CURRENT_LIST_DIR}/scratch_arena.cc
  ${CMAKE_CURRENT_LIST_DIR}/tick_json_document.cc
  ${CMAKE_CURRENT_LIST_DIR}/tick_format.cc)
target_link_libraries(torva_tick_formats
  PUBLIC torva_base ctp_headers torva_public_headers
  PRIVATE nlohmann_json::nlohmann_json tinyxml2::tinyxml2)
torva_set_warnings(torva_tick_formats)

if(TORVA_BUILD_TESTS)
  torva_add_test(tick_formats_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tick_test_records.cc
      ${CMAKE_CURRENT_LIST_DIR}/delivered_tick_record_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/tick_text_line_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/tick_xml_document_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/scratch_arena_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/tick_json_document_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/tick_format_test.cc
    LIBS torva_tick_formats torva_test_support nlohmann_json::nlohmann_json tinyxml2::tinyxml2)
endif()

# Arbitrary vendor records through every format (clang, -DTORVA_FUZZ=ON).
torva_add_fuzzer(tick_formats_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/tick_formats_fuzzer.cc
  LIBS torva_tick_formats nlohmann_json::nlohmann_json tinyxml2::tinyxml2
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/tick_formats_corpus)
