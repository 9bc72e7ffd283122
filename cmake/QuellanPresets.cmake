# Generates a bank file, or a stored list of banks, from its text source at
# build time:
#
#   quellan_generate_bank(<var> <input.xml> [EXTENSION <ext>])
#
# Sets <var> to the path of the generated file in the build tree
# (presets/<name of the input>.<ext> under the calling folder's build folder,
# <ext> "cbf" unless given; the source's form decides what it holds),
# made by a custom command of the calling folder with quellan-bank-generator,
# so the target that embeds it is declared in the same folder. A relative
# <input.xml> is taken from the calling folder.
function(quellan_generate_bank var input)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "EXTENSION" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quellan_generate_bank(${var}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_EXTENSION)
    set(ARG_EXTENSION cbf)
  endif()
  cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  cmake_path(GET input STEM stem)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/presets)
  set(output ${folder}/${stem}.${ARG_EXTENSION})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND quellan-bank-generator ${input} ${output}
    DEPENDS quellan-bank-generator ${input}
    COMMENT "Generating ${stem}.${ARG_EXTENSION}"
    VERBATIM)
  set(${var} ${output} PARENT_SCOPE)
endfunction()
