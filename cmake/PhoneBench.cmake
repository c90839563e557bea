# Benchmark programs (Google Benchmark). Built by make bench (Release, PHONE_BUILD_BENCH) and by
# the test tree, where each runs once for a minimal time as a CTest test labelled bench: a
# benchmark that stops building or crashes fails the tests; its figures are printed only.
find_package(benchmark REQUIRED)

set(PHONE_BENCH_SMOKE_TIME 0.01 CACHE STRING "Minimal time in s of each benchmark in the test tree")

# phone_add_benchmark(<name> SOURCES s... [LIBS l...])
function(phone_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY PHONE_BENCHMARKS ${name})
  if(PHONE_BUILD_TESTS)
    phone_add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> --benchmark_min_time=${PHONE_BENCH_SMOKE_TIME}
                   LABELS bench)
  endif()
endfunction()
