# Generates a bank file from its text source at build time:
#
#   quellan_generate_bank(<var> <input.xml>)
#
# Sets <var> to the path of the bank file in the build tree
# (presets/<name of the input>.cbf under the calling folder's build folder),
# made by a custom command of the calling folder with quellan-bank-generator,
# so the target that embeds it is declared in the same folder. A relative
# <input.xml> is taken from the calling folder.
function(quellan_generate_bank var input)
  if(ARGN)
    message(FATAL_ERROR "quellan_generate_bank(${var}): unexpected ${ARGN}")
  endif()
  cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  cmake_path(GET input STEM stem)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/presets)
  set(output ${folder}/${stem}.cbf)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND quellan-bank-generator ${input} ${output}
    DEPENDS quellan-bank-generator ${input}
    COMMENT "Generating bank ${stem}.cbf"
    VERBATIM)
  set(${var} ${output} PARENT_SCOPE)
endfunction()
