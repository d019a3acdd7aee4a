# Compiler warnings for the project's own targets: link vrx_warnings PRIVATE.
add_library(vrx_warnings INTERFACE)
target_compile_options(vrx_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VRX_WERROR)
  target_compile_options(vrx_warnings INTERFACE -Werror)
  # g++ 12 at -O3 reports overlapping copies inside the standard library's own
  # string code (a false -Wrestrict), which would fail a Release build; it
  # stays a warning there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(vrx_warnings INTERFACE -Wno-error=restrict)
  endif()
endif()
