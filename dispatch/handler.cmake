# The vendor callback handler: flags, host events, the tick path into the stores.
add_library(torva_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/custom_md_spi.cc)
target_link_libraries(torva_dispatch PUBLIC torva_tick_formats torva_ticks torva_bars
                                            torva_session_state torva_base ctp_headers)
target_include_directories(torva_dispatch PUBLIC ${CMAKE_SOURCE_DIR})
torva_set_warnings(torva_dispatch)

if(TORVA_BUILD_TESTS)
  torva_add_test(custom_md_spi_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_md_spi_test.cc
            ${CMAKE_SOURCE_DIR}/service/session_test_fakes.cc
    LIBS torva_session torva_dispatch torva_test_support)
endif()

# Arbitrary vendor events into the handler with ticks and bars stored; every file written
# must be sound in its form (clang, -DTORVA_FUZZ=ON).
torva_add_fuzzer(recording_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/recording_fuzzer.cc
  LIBS torva_dispatch nlohmann_json::nlohmann_json tinyxml2::tinyxml2
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/recording_corpus)
