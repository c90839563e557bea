# Benchmark programs (Google Benchmark), built only with PHONE_BUILD_BENCH.
find_package(benchmark REQUIRED)

# phone_add_benchmark(<name> SOURCES s... [LIBS l...])
function(phone_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY PHONE_BENCHMARKS ${name})
endfunction()
