# The phone of the end-to-end call scenarios (CallScenario.h): kamailio, sipua and guiapp in a test
# root, the voice engine's queue on the test's side, sipp as callers and far ends. Included by the
# scenarios and by the call load run.
include(${PROJECT_SOURCE_DIR}/tests/support/support.cmake)
if(NOT TARGET talk_call_scenario)
  if(NOT TARGET phone_test_sipua_peer)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/sipuapeer ${CMAKE_BINARY_DIR}/talk_call_scenario_sipuapeer)
  endif()
  add_library(talk_call_scenario STATIC ${CMAKE_CURRENT_LIST_DIR}/CallScenario.cpp)
  target_include_directories(talk_call_scenario PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(talk_call_scenario PUBLIC phone_test_sipua_peer knobstore)
  add_dependencies(talk_call_scenario guiapp sipua)
  target_compile_definitions(talk_call_scenario PRIVATE GUIAPP="$<TARGET_FILE:guiapp>"
      PHONE_PEER_KAMAILIO="${PROJECT_SOURCE_DIR}/tests/peers/kamailio")
endif()
