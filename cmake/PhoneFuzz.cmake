# Fuzz targets: one LLVMFuzzerTestOneInput entry per target.
# In every test build the entry is linked with a replay driver and run over its corpus as a unit
# test; with clang and PHONE_FUZZ=ON (make fuzz) a libFuzzer program <name>_fuzzer is built too.

# phone_add_fuzz_target(<name> SOURCES s... [LIBS l...] CORPUS <dir>)
function(phone_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  phone_add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS} LABELS unit)
  if(PHONE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
  endif()
endfunction()
