# Adds every immediate subdirectory that has a CMakeLists.txt, in name order,
# so a new component only needs its own directory.
macro(phone_add_subdirectories)
  phone_add_subdirectories_except()
endmacro()

# Like phone_add_subdirectories, leaving out the names given.
function(phone_add_subdirectories_except)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST ARGN AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
