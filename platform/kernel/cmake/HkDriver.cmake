# hk_add_driver(<name> [MODULE] SOURCES s... [INCLUDES dir...] [LIBS lib...])
# Builds kernel driver sources unchanged as a static C library over the host kernel layer:
# compiled as kernel code against the shadow headers, linked with the layer's services.
# The driver's own directory (and INCLUDES) is public, for tests that include its headers.
# LIBS are shared driver code (hk_add_driver libraries without MODULE) built into the driver.
# A MODULE is named <name> for the module loader; whatever links the library gets the object
# holding its module_init, so that init, exit and parameters are registered. It also gets
# <name>_module: the module as a kernel keeps it, its objects linked into one whose only global
# symbol is the loader's anchor, so that modules with like-named symbols link into one program
# (which reaches them only through the layer: loader, devices, /proc). Each such module holds its
# own copy of its LIBS, as a module built from their objects would.
get_filename_component(HK_KERNEL_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../include ABSOLUTE)
set(HK_KERNEL_INCLUDE_DIR ${HK_KERNEL_INCLUDE_DIR} CACHE INTERNAL "")

function(hk_add_driver name)
  cmake_parse_arguments(D "MODULE" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_library(${name} STATIC ${D_SOURCES})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_compile_definitions(${name} PRIVATE __KERNEL__ MODULE "KBUILD_MODNAME=\"${name}\"")
  target_compile_options(${name} PRIVATE -fno-strict-aliasing -fno-common)
  target_include_directories(${name} PRIVATE ${HK_KERNEL_INCLUDE_DIR}
                             PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${D_INCLUDES})
  target_link_libraries(${name} PUBLIC ${D_LIBS} hk_kernel)
  if(D_MODULE)
    target_compile_definitions(${name} PRIVATE HK_MODULE_ANCHOR=hk_module_${name})
    target_link_options(${name} INTERFACE "LINKER:--undefined=hk_module_${name}")
    set(sealed ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.o)
    set(archives $<TARGET_FILE:${name}>)
    foreach(lib IN LISTS D_LIBS)
      list(APPEND archives $<TARGET_FILE:${lib}>)
    endforeach()
    add_custom_command(OUTPUT ${sealed}
                       COMMAND ${CMAKE_LINKER} -r --whole-archive ${archives} -o ${sealed}
                       COMMAND ${CMAKE_OBJCOPY} --keep-global-symbol=hk_module_${name} ${sealed}
                       DEPENDS ${name} ${D_LIBS} VERBATIM)
    add_library(${name}_module STATIC ${sealed})
    set_target_properties(${name}_module PROPERTIES LINKER_LANGUAGE C)
    target_link_libraries(${name}_module PUBLIC hk_kernel)
    target_link_options(${name}_module INTERFACE "LINKER:--undefined=hk_module_${name}")
  endif()
endfunction()
