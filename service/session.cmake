# Session control (slots 2-12) over the vendor API.
add_library(torva_session STATIC ${CMAKE_CURRENT_LIST_DIR}/session_control.cc)
target_link_libraries(torva_session PUBLIC torva_base torva_ticks torva_bars)
torva_set_warnings(torva_session)
