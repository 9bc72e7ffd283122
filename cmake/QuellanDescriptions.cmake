# Compiles a text XML description into its binary form at build time:
#
#   quellan_compile_description(<var> <input.xml>)
#
# Sets <var> to the path of the binary description in the build tree
# (descriptions/<path of the input>.bin under the calling folder's build
# folder), made by a custom target of its own (quellan_generated_files), on
# which quellan_embed_resources makes the targets that embed it depend, in
# any folder. A relative <input.xml> is taken from the calling folder.
function(quellan_compile_description var input)
  if(ARGN)
    message(FATAL_ERROR "quellan_compile_description(${var}): unexpected ${ARGN}")
  endif()
  cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${input}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE relative)
  else()
    cmake_path(GET input FILENAME relative)
  endif()
  cmake_path(REPLACE_EXTENSION relative LAST_ONLY .bin OUTPUT_VARIABLE relative)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/descriptions/${relative})
  add_custom_command(
    OUTPUT ${output}
    COMMAND quellan-xml-compiler ${input} ${output}
    DEPENDS quellan-xml-compiler ${input}
    COMMENT "Compiling description ${relative}"
    VERBATIM)
  quellan_generated_files(${output} ${output})
  set(${var} ${output} PARENT_SCOPE)
endfunction()
