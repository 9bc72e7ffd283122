# Fails when a source of the audio side includes a header of a folder on its
# own floor or above it. The folders stand in floors, each including only
# those below it (and itself):
#   0 Params, Kernels   1 Graph   2 Modules, Link   3 Wrapper   4 AU
# Only the registration and statics files at the top of Sources/Audio may
# include any folder.
#   cmake -DSOURCES=<Sources folder> -P CheckIncludeFloors.cmake
cmake_minimum_required(VERSION 3.25)
set(floor_Params 0)
set(floor_Kernels 0)
set(floor_Graph 1)
set(floor_Modules 2)
set(floor_Link 2)
set(floor_Wrapper 3)
set(floor_AU 4)
set(families Params Kernels Graph Modules Link Wrapper AU)

file(GLOB_RECURSE files RELATIVE ${SOURCES} ${SOURCES}/Audio/*/*.h ${SOURCES}/Audio/*/*.cpp)
set(violations "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^Audio/([A-Za-z]+)/" ignored ${file})
  set(family ${CMAKE_MATCH_1})
  if(NOT family IN_LIST families)
    message(FATAL_ERROR "${file}: folder ${family} has no floor; add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  file(STRINGS ${SOURCES}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"Audio/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"Audio/([A-Za-z]+)[/.]" ignored "${line}")
    set(target ${CMAKE_MATCH_1})
    if(NOT target IN_LIST families)
      string(APPEND violations "${file}: ${line} (a top-level file of Sources/Audio)\n")
    elseif(NOT target STREQUAL family AND NOT floor_${target} LESS floor_${family})
      string(APPEND violations "${file}: ${line}\n")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(violations)
  message(FATAL_ERROR "includes that do not run downward:\n${violations}")
endif()
message(STATUS "${count} audio sources include only lower floors")
