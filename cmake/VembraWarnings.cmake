# Warnings for our own targets only; third-party headers come in as system includes.
function(vembra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(VEMBRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
