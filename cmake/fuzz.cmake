# torva_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>] [SECONDS <n>])
#
# A libFuzzer target (clang, -DTORVA_FUZZ=ON; ignored otherwise). The fuzzer defines
# LLVMFuzzerTestOneInput. CTest runs it for a bounded time (TORVA_FUZZ_SECONDS, default 10 s) over the
# committed seed corpus, label "fuzz". New inputs go to a scratch corpus in the build
# tree, never into the source tree; a crash leaves its input in the build tree and
# becomes a regression case in the subsystem's unit tests.
set(TORVA_FUZZ_SECONDS 10 CACHE STRING "How long each fuzzer runs under CTest")

function(torva_add_fuzzer name)
  if(NOT TORVA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS ${TORVA_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  torva_set_warnings(${name})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${scratch})
  set(dirs ${scratch})
  if(F_CORPUS)
    list(APPEND dirs ${F_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
                   ${dirs})
  set_tests_properties(${name} PROPERTIES LABELS fuzz ENVIRONMENT "TZ=CST-8"
                       TIMEOUT 600)
endfunction()
