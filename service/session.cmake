# Session control (Init, Connect, ReConnect, Release, subscriptions, queries) and the seam
# to the vendor's market-data library, loaded at run time.
add_library(torva_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/session_control.cc
  ${CMAKE_CURRENT_LIST_DIR}/vendor_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/vendor_version.cc
  ${CMAKE_CURRENT_LIST_DIR}/vendor_layouts.cc)
target_link_libraries(torva_session PUBLIC torva_dispatch torva_base torva_platform ctp_headers)
target_include_directories(torva_session PUBLIC ${CMAKE_SOURCE_DIR})
torva_set_warnings(torva_session)

if(TORVA_BUILD_TESTS)
  torva_add_test(session_control_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_init_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_connect_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_operations_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_reentry_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_file_faults_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_test_fakes.cc
            ${CMAKE_SOURCE_DIR}/dispatch/tick_test_records.cc
    LIBS torva_session torva_test_support torva_file_faults)

  torva_add_test(vendor_version_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vendor_version_test.cc
    LIBS torva_session)

  # A library without the vendor's exports, for the seam's missing-symbol path.
  add_library(session_vendor_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/session_vendor_probe.cc)
  # An older vendor library: only the 3-argument creator. The Windows build exports it
  # under its MSVC-decorated name only, as the vendor's DLL does.
  add_library(session_vendor_probe3 SHARED ${CMAKE_CURRENT_LIST_DIR}/session_vendor_probe3.cc)
  foreach(probe session_vendor_probe session_vendor_probe3)
    torva_set_warnings(${probe})
    if(WIN32)
      set_target_properties(${probe} PROPERTIES PREFIX "")
    endif()
  endforeach()
  if(WIN32)
    target_sources(session_vendor_probe3 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/session_vendor_probe3.def)
  endif()
  torva_add_test(session_vendor_api_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_vendor_api_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_test_fakes.cc
    LIBS torva_session torva_test_support)
  add_dependencies(session_vendor_api_test session_vendor_probe session_vendor_probe3)
  add_dependencies(session_vendor_api_test thostmduserapi_se)

  torva_add_test(session_threaded_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_threaded_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/session_test_fakes.cc
    LIBS torva_session torva_test_support
    LABELS threaded)
endif()
