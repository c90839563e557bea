# Sanitizers of the build (PHONE_SANITIZE): ON or address for AddressSanitizer with
# UndefinedBehaviorSanitizer (the test build), thread for ThreadSanitizer (the tree that runs the
# tests labelled threads). The two cannot share one tree.
set(PHONE_SANITIZE_ADDRESS OFF)
set(PHONE_SANITIZE_THREAD OFF)
if(PHONE_SANITIZE STREQUAL "thread")
  set(PHONE_SANITIZE_THREAD ON)
  set(PHONE_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(PHONE_SANITIZE STREQUAL "address" OR PHONE_SANITIZE)
  set(PHONE_SANITIZE_ADDRESS ON)
  set(PHONE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
endif()
if(PHONE_SANITIZER_FLAGS)
  add_compile_options(${PHONE_SANITIZER_FLAGS})
  add_link_options(${PHONE_SANITIZER_FLAGS})
endif()
