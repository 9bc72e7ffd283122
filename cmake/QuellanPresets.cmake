# Generates a bank file, or a stored list of banks, from its text source at
# build time:
#
#   quellan_generate_bank(<var> <input.xml> [EXTENSION <ext>])
#
# Sets <var> to the path of the generated file in the build tree
# (presets/<name of the input>.<ext> under the calling folder's build folder,
# <ext> "cbf" unless given; the source's form decides what it holds),
# made with quellan-bank-generator by a custom target of its own
# (quellan_generated_files), on which quellan_embed_resources makes the
# targets that embed it depend, in any folder. A relative <input.xml> is
# taken from the calling folder.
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
  quellan_generated_files(${output} ${output})
  set(${var} ${output} PARENT_SCOPE)
endfunction()
