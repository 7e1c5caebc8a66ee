# A module of the program: built beside the program in the build tree, where
# the loader looks first, and installed in a private directory, under the
# architecture's own on a multiarch system (which also keeps ldconfig out of
# the package's scripts).
set(KELVORA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT KELVORA_MODULE_DIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  string(APPEND KELVORA_MODULE_DIR /${CMAKE_LIBRARY_ARCHITECTURE})
endif()
string(APPEND KELVORA_MODULE_DIR /kelvora)
file(RELATIVE_PATH KELVORA_MODULE_DIR_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${KELVORA_MODULE_DIR})

# kelvora_add_module(TARGET FILE_NAME SOURCES...) adds the module; the loading
# target gets KELVORA_MODULE_FILE (or the macro named, where it loads more
# than one) and KELVORA_MODULE_DIR_FROM_PROGRAM through
# kelvora_load_module(LOADER TARGET [FILE_MACRO]).
function(kelvora_add_module target file_name)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${file_name} SUFFIX .so LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
  install(TARGETS ${target} LIBRARY DESTINATION ${KELVORA_MODULE_DIR})
endfunction()

function(kelvora_load_module loader target)
  set(file_macro KELVORA_MODULE_FILE)
  if(ARGC GREATER 2)
    set(file_macro ${ARGV2})
  endif()
  target_compile_definitions(${loader} PRIVATE
    ${file_macro}="$<TARGET_FILE_NAME:${target}>"
    KELVORA_MODULE_DIR_FROM_PROGRAM="${KELVORA_MODULE_DIR_FROM_PROGRAM}")
  target_link_libraries(${loader} PRIVATE kelvora_modules)
  add_dependencies(${loader} ${target})
endfunction()
