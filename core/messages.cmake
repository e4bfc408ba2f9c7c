# The message table: the one translation unit whose literals become GBK bytes.
# Included by core/CMakeLists.txt.
#
# g++ and i686-w64-mingw32-g++ convert the UTF-8 source with -fexec-charset=GBK.
# Clang accepts only UTF-8 there, so for Clang the source is first converted to
# GBK with iconv and compiled as is (Clang keeps the bytes of narrow literals;
# none of the texts has a GBK trail byte 0x5C, which would act as a backslash).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_program(TORVA_ICONV iconv REQUIRED)
  set(torva_messages_gbk ${CMAKE_CURRENT_BINARY_DIR}/messages_gbk.cc)
  add_custom_command(
    OUTPUT ${torva_messages_gbk}
    COMMAND ${TORVA_ICONV} -f UTF-8 -t GBK ${CMAKE_CURRENT_LIST_DIR}/messages.cc
            -o ${torva_messages_gbk}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/messages.cc
    COMMENT "Converting the message table to GBK"
    VERBATIM)
  add_library(torva_messages STATIC ${torva_messages_gbk})
  target_compile_options(torva_messages PRIVATE -Wno-invalid-source-encoding)
else()
  add_library(torva_messages STATIC ${CMAKE_CURRENT_LIST_DIR}/messages.cc)
  target_compile_options(torva_messages PRIVATE -fexec-charset=GBK)
endif()
target_include_directories(torva_messages PUBLIC ${CMAKE_SOURCE_DIR})
torva_set_warnings(torva_messages)
if(TORVA_BUILD_TESTS)
  torva_add_test(messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_test.cc
                 LIBS torva_messages)
endif()
