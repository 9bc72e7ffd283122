# Embeds files into a target as resources filed by name:
#
#   quellan_embed_resources(<target> TABLE <symbol> [INCLUDE <header>]
#                           RESOURCES <name> <file> [<name> <file> ...])
#
# At build time quellan-embed-resources turns the files into resource blocks
# and a table <symbol> (in namespace tul, ended by a null entry) in a
# generated source that is added to <target>. Nothing is registered by
# itself: the program's start-up passes the table to
# CResourceReader::registerResources at its own step. A qualified <symbol>
# (a static member) needs the <header> that declares it. Relative files are
# taken from the calling folder; a file that a build helper generates (with
# quellan_generated_files) makes <target> depend on the target that makes it.
function(quellan_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TABLE;INCLUDE" "RESOURCES")
  if(NOT ARG_TABLE)
    message(FATAL_ERROR "quellan_embed_resources(${target}): TABLE is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quellan_embed_resources(${target}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  list(LENGTH ARG_RESOURCES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "quellan_embed_resources(${target}): RESOURCES takes name and file pairs")
  endif()

  set(pairs)
  set(files)
  set(makers)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_RESOURCES ${i} name)
    list(GET ARG_RESOURCES ${j} file)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND pairs ${name} ${file})
    list(APPEND files ${file})
    get_property(maker GLOBAL PROPERTY QUELLAN_GENERATED_BY_${file})
    if(maker)
      list(APPEND makers ${maker})
    endif()
  endforeach()

  string(MAKE_C_IDENTIFIER "${ARG_TABLE}" stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${stem}.cpp)
  set(include_args)
  if(ARG_INCLUDE)
    set(include_args --include ${ARG_INCLUDE})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND quellan-embed-resources --output ${output} --table ${ARG_TABLE} ${include_args} -- ${pairs}
    DEPENDS quellan-embed-resources ${files}
    COMMENT "Embedding resources of ${target} as ${ARG_TABLE}"
    VERBATIM)
  # Its blocks compile on their own, not with the sources of a unity batch.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${output})
  if(makers)
    list(REMOVE_DUPLICATES makers)
    add_dependencies(${target} ${makers})
  endif()
endfunction()

# Gives files that a build helper's custom commands make in the calling
# folder a custom target of their own, named after <label> (a path in the
# build tree), which quellan_embed_resources makes their consumers depend on:
#
#   quellan_generated_files(<label> <output>...)
#
# A file-level dependency is not enough. Make cannot follow one on a file
# that a custom command of another folder makes, and targets of one folder
# that each list the file would each run its command, at once in a parallel
# build; a target-level dependency on the one target that makes it serves
# both generators.
function(quellan_generated_files label)
  cmake_path(RELATIVE_PATH label BASE_DIRECTORY ${PROJECT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "generate_${label}" maker)
  add_custom_target(${maker} DEPENDS ${ARGN})
  foreach(output IN LISTS ARGN)
    set_property(GLOBAL PROPERTY QUELLAN_GENERATED_BY_${output} ${maker})
  endforeach()
endfunction()
