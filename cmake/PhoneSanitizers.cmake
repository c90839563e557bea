# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
if(PHONE_SANITIZE)
  set(PHONE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
  add_compile_options(${PHONE_SANITIZER_FLAGS})
  add_link_options(${PHONE_SANITIZER_FLAGS})
endif()
