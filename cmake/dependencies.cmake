# Third-party libraries. Header-only ones serve both builds; what the Windows build
# must compile (GoogleTest, tinyxml2) comes from Debian's source trees.
find_package(Threads REQUIRED)

# The project's Python is the system's, with Debian's python3-* packages: every test and
# tool script runs it, never whichever python3 comes first on PATH. find_package(Python3)
# takes it as its interpreter.
set(TORVA_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python interpreter of the tests and tools")
if(EXISTS ${TORVA_PYTHON})
  set(Python3_EXECUTABLE ${TORVA_PYTHON})
endif()

if(CMAKE_CROSSCOMPILING)
  # Header-only libraries come from the build machine's /usr/include, but only those:
  # a staging folder of links keeps the host's C library headers out of the cross build.
  set(TORVA_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
  file(MAKE_DIRECTORY ${TORVA_HOST_INCLUDE})
  foreach(item asio asio.hpp nlohmann CLI)
    if(EXISTS /usr/include/${item} AND NOT EXISTS ${TORVA_HOST_INCLUDE}/${item})
      file(CREATE_LINK /usr/include/${item} ${TORVA_HOST_INCLUDE}/${item} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${TORVA_HOST_INCLUDE})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
  add_library(torva_cli11 INTERFACE)
  target_include_directories(torva_cli11 SYSTEM INTERFACE ${TORVA_HOST_INCLUDE})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(torva_cli11 INTERFACE)
endif()

add_library(torva_asio INTERFACE)
# ASIO_DISABLE_STD_ALIGNED_ALLOC: Asio decides between aligned_alloc and operator new per
# translation unit, from libstdc++ macros that depend on include order; two units that
# decide differently free with the wrong function (AddressSanitizer sees malloc/delete).
target_compile_definitions(torva_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(torva_asio INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(torva_asio INTERFACE _WIN32_WINNT=0x0601)
  target_link_libraries(torva_asio INTERFACE ws2_32 mswsock)
endif()
if(CMAKE_CROSSCOMPILING)
  target_include_directories(torva_asio SYSTEM INTERFACE ${TORVA_HOST_INCLUDE})
endif()

if(CMAKE_CROSSCOMPILING)
  set(TORVA_TINYXML2_SOURCE_DIR "" CACHE PATH "Unpacked tinyxml2 source package")
  if(NOT TORVA_TINYXML2_SOURCE_DIR OR NOT EXISTS ${TORVA_TINYXML2_SOURCE_DIR}/tinyxml2.cpp)
    message(FATAL_ERROR "TORVA_TINYXML2_SOURCE_DIR must hold tinyxml2.cpp (scripts/fetch-sources)")
  endif()
  add_library(tinyxml2 STATIC ${TORVA_TINYXML2_SOURCE_DIR}/tinyxml2.cpp)
  target_include_directories(tinyxml2 SYSTEM PUBLIC ${TORVA_TINYXML2_SOURCE_DIR})
  add_library(tinyxml2::tinyxml2 ALIAS tinyxml2)
else()
  find_package(tinyxml2 QUIET CONFIG)
  if(NOT TARGET tinyxml2::tinyxml2)
    find_library(TINYXML2_LIB tinyxml2 REQUIRED)
    add_library(tinyxml2::tinyxml2 UNKNOWN IMPORTED)
    set_target_properties(tinyxml2::tinyxml2 PROPERTIES IMPORTED_LOCATION ${TINYXML2_LIB})
  endif()
endif()

if(TORVA_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(torva_gtest_main INTERFACE)
    target_link_libraries(torva_gtest_main INTERFACE gtest_main gmock)
  else()
    find_package(GTest REQUIRED)
    add_library(torva_gtest_main INTERFACE)
    target_link_libraries(torva_gtest_main INTERFACE GTest::gtest_main GTest::gmock)
  endif()

endif()
