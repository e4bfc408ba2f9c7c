# Warning flags shared by every target of the project: warnings are errors.
function(torva_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
                           -Wno-unused-parameter)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TORVA_THREAD_SAFETY)
      target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
    endif()
  endif()
endfunction()
