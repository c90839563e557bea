# Warnings are on everywhere and kept at zero.
set(PHONE_WARNINGS -Wall -Wextra -Wformat=2 -Wshadow=local -Wno-unused-parameter)
if(PHONE_WERROR)
  list(APPEND PHONE_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${PHONE_WARNINGS}>")
