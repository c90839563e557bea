# Test programs: GoogleTest executables registered with CTest.
find_package(GTest REQUIRED)

set(PHONE_TEST_TIMEOUT 300 CACHE STRING "Default time-out of one test program in seconds")
set(PHONE_SANITIZER_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/sanitizer.supp)
set(PHONE_TSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/tsan.supp)
set(PHONE_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${PHONE_SANITIZER_SUPPRESSIONS}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=suppressions=${PHONE_TSAN_SUPPRESSIONS}:halt_on_error=1:second_deadlock_stack=1")

# Test programs whose code runs several threads carry the label `threads`; the target
# phone_threads_tests builds just them, for the ThreadSanitizer tree (make tsan).
add_custom_target(phone_threads_tests)

# phone_add_test(NAME <name> COMMAND <cmd...> [LABELS l...] [TIMEOUT s] [WILL_FAIL])
# Registers a command with the project's test environment; exit code 77 means skipped.
function(phone_add_test)
  cmake_parse_arguments(T "WILL_FAIL" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${PHONE_TEST_TIMEOUT})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT}
      SKIP_RETURN_CODE 77
      ENVIRONMENT "${PHONE_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
  if(T_WILL_FAIL)
    set_tests_properties(${T_NAME} PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

# phone_add_gtest(<name> SOURCES s... [LIBS l...] [LABELS l...] [TIMEOUT s] [ARGS a...])
# Builds one GoogleTest program and registers it as one CTest test.
# Tests labelled netns or peer run inside tests/support/netns-run.
function(phone_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if("threads" IN_LIST T_LABELS)
    add_dependencies(phone_threads_tests ${name})
  endif()
  set(command $<TARGET_FILE:${name}> ${T_ARGS})
  if("netns" IN_LIST T_LABELS OR "peer" IN_LIST T_LABELS)
    set(command ${PROJECT_SOURCE_DIR}/tests/support/netns-run ${command})
  endif()
  phone_add_test(NAME ${name} COMMAND ${command} LABELS ${T_LABELS}
                 TIMEOUT ${T_TIMEOUT} ENVIRONMENT ${T_ENVIRONMENT})
endfunction()
