# cmake --install: the public headers, the library and the substitute market-data API it
# loads (beside each other, as the library looks in its own directory first), the tools,
# a CMake package (find_package(torva_ctp)) and a pkg-config file.
#
#   find_package(torva_ctp REQUIRED)
#   target_link_libraries(host PRIVATE torva_ctp::torva_ctp)   # link against the exports
#   target_link_libraries(host PRIVATE torva_ctp::headers)     # headers only (load at run time)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/torva_ctp)

# Headers-only target for hosts that load the library by path.
add_library(torva_ctp_headers INTERFACE)
target_include_directories(torva_ctp_headers INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(torva_ctp_headers PROPERTIES EXPORT_NAME headers)
# Hosts that link the library get its headers with it.
target_include_directories(torva_ctp INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/torva_ctp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

# Windows: DLLs go to bin beside the programs, import libraries to lib. Elsewhere both
# shared libraries go to lib; the tools find the library through ../lib.
install(TARGETS torva_ctp torva_ctp_headers EXPORT torva_ctpTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32 AND MINGW)
  # The DLL exports stdcall-decorated names ("_CreateMdClass@0"); an import library made
  # from the library's own .def names them "__imp___CreateMdClass@0", which no host's
  # reference ("__imp__CreateMdClass@0") matches. Install one that maps the names.
  find_program(TORVA_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
  set(import_def ${CMAKE_BINARY_DIR}/package/torva_ctp_import.def)
  set(import_lib ${CMAKE_BINARY_DIR}/package/libtorva_ctp.dll.a)
  file(WRITE ${import_def} "LIBRARY torva_ctp.dll\nEXPORTS\n"
       "  CreateMdClass@0 == _CreateMdClass@0\n"
       "  DeleteMdClass@4 == _DeleteMdClass@4\n"
       "  ReleaseMdMemory@4 == _ReleaseMdMemory@4\n")
  add_custom_command(OUTPUT ${import_lib}
    COMMAND ${TORVA_DLLTOOL} --def ${import_def} --dllname torva_ctp.dll --output-lib ${import_lib}
    DEPENDS ${import_def}
    COMMENT "Import library of torva_ctp.dll for hosts"
    VERBATIM)
  add_custom_target(torva_ctp_import_library ALL DEPENDS ${import_lib})
  # Runs after the target's own ARCHIVE rule above and replaces its file. Copied
  # unconditionally: install(FILES) would skip it as up to date whenever the target's
  # file, installed just before, is not older (both are made in the same second).
  install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -E copy ${import_lib}
                  \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/)")
endif()
if(TARGET thostmduserapi_se)
  install(TARGETS thostmduserapi_se
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(NOT WIN32)
    # The vendor's own Linux package names the file without "lib"; offer both names.
    install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
                    libthostmduserapi_se.so
                    \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/thostmduserapi_se.so)")
  endif()
endif()
foreach(tool torva ctpsim-front)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(EXPORT torva_ctpTargets NAMESPACE torva_ctp:: DESTINATION ${TORVA_INSTALL_CMAKEDIR})
file(WRITE ${CMAKE_BINARY_DIR}/package/torva_ctpConfig.cmake.in [=[
# torva_ctp: a futures market-data library. Targets:
#   torva_ctp::torva_ctp  the shared library with its exports and headers
#   torva_ctp::headers    the public headers only, for hosts that load the library by path
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/torva_ctpTargets.cmake")
check_required_components(torva_ctp)
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/package/torva_ctpConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/torva_ctpConfig.cmake
  INSTALL_DESTINATION ${TORVA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/torva_ctpConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/torva_ctpConfig.cmake
              ${CMAKE_BINARY_DIR}/package/torva_ctpConfigVersion.cmake
        DESTINATION ${TORVA_INSTALL_CMAKEDIR})

# pkg-config; prefix-relative so that an installed tree can be moved.
file(RELATIVE_PATH TORVA_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
file(WRITE ${CMAKE_BINARY_DIR}/package/torva_ctp.pc.in [=[
prefix=${pcfiledir}/@TORVA_PC_TO_PREFIX@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@

Name: torva_ctp
Description: Futures market-data library: CTP market data, tick and bar recording, conversions
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -ltorva_ctp
]=])
configure_file(${CMAKE_BINARY_DIR}/package/torva_ctp.pc.in
               ${CMAKE_BINARY_DIR}/package/torva_ctp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/torva_ctp.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TORVA_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
