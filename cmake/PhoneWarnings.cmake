# Warnings are on everywhere and kept at zero.
set(PHONE_WARNINGS -Wall -Wextra -Wformat=2 -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND PHONE_WARNINGS -Wshadow=local)
endif()
if(PHONE_WERROR)
  list(APPEND PHONE_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${PHONE_WARNINGS}>")
