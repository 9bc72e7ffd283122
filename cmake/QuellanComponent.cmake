# Builds a component library from the framework:
#
#   quellan_component(<name> VERSION_SCRIPT <file> OUTPUT_DIRECTORY <dir>
#                     PARTS <library>...)
#
# The shared library <name>.so holds the editor and audio libraries, the
# Audio Unit adapter and the SDK, then the PARTS (a resource table and the
# load step, last). The start-up runs from the load step's constructor,
# which must come after every static initialiser of the framework:
# initialisers run in link order, so the libraries are linked whole. The
# platform's window system and Audio Unit interface stay outside, shared
# with the host; zlib is linked in statically when the system has its static
# library. The version script names what the library exports. Every symbol
# is resolved when the library is linked (--no-undefined), except in a clang
# build with sanitizers or fuzzing: clang links their runtime (the
# sanitizers' handlers, libFuzzer's coverage callbacks) into executables
# only, and a library takes those symbols from the program that loads it.
function(quellan_component name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION_SCRIPT;OUTPUT_DIRECTORY" "PARTS")
  # CMake wants a source of the library's own; the code is all in the
  # libraries. Written only when it changes, so that configuring again
  # relinks nothing.
  set(own_source ${CMAKE_CURRENT_BINARY_DIR}/${name}Library.cpp)
  file(CONFIGURE OUTPUT ${own_source} CONTENT "// ${name}.so is made of whole libraries: cmake/QuellanComponent.cmake.\n")
  add_library(${name} SHARED ${own_source})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  set(parts tul_core tul_audio tul_ui tul_au_sdk tul_audio_au ${ARG_PARTS})
  set(archives)
  foreach(part IN LISTS parts)
    list(APPEND archives $<TARGET_FILE:${part}>)
  endforeach()
  set(zlib ZLIB::ZLIB)
  if(QUELLAN_ZLIB_STATIC)
    set(zlib ${QUELLAN_ZLIB_STATIC})
  endif()
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
                        tul_platform tul_platform_au ${zlib} Threads::Threads)
  add_dependencies(${name} ${parts})
  target_link_options(${name} PRIVATE -Wl,--version-script=${ARG_VERSION_SCRIPT})
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (QUELLAN_SANITIZE OR QUELLAN_TSAN OR QUELLAN_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
endfunction()
