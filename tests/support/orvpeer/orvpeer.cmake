# The test peer process of the message-queue tests; included by the test directories that use it.
if(NOT TARGET orvpeer)
  add_executable(orvpeer ${CMAKE_CURRENT_LIST_DIR}/orvpeer_main.cpp)
  target_include_directories(orvpeer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvpeer PRIVATE orv)
endif()
