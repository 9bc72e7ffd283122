# Compiles the product's graphics resources from their text sources under
# Gfx/ at build time:
#
#   quellan_compile_graphics(<var>)
#
# Sets <var> to the resources as name and file pairs for
# quellan_embed_resources: each name is the resource's name in the
# component ("../../../Gfx/Fonts/base.fnt"), each file the compiled resource
# under gfx/ in the calling folder's build folder. Each file is made by one
# custom command with quellan-gfx-compiler, so only what a changed source
# feeds is made again; a source that makes several resources (the palettes,
# the fonts) makes the one its output's stem names. One custom target makes
# them all (quellan_generated_files), on which quellan_embed_resources makes
# the targets that embed them depend, in any folder.
set(QUELLAN_GFX_BRUSH_SETS brushes)
set(QUELLAN_GFX_FONTS base base_b micro micro_b micro-sm micro-sm_b small small_b title title_b)
set(QUELLAN_GFX_IMAGE_SETS button buttonab checkbox close csurface editbox frame groupcaption history instancename
    knob listoutline palicon popup popup2 ruler screenshots scroller statusbar texture tulmera)
set(QUELLAN_GFX_PALETTES Blue Default Green Military Red)

function(quellan_compile_graphics var)
  if(ARGN)
    message(FATAL_ERROR "quellan_compile_graphics(${var}): unexpected ${ARGN}")
  endif()
  set(pairs)
  set(outputs)
  # kind: the folder under Gfx/; source: its text source there (empty: the
  # output's own stem with .xml); extension of the outputs; their stems.
  foreach(group IN ITEMS "Brushes;brushes.xml;bs;QUELLAN_GFX_BRUSH_SETS"
                         "Fonts;fonts.xml;fnt;QUELLAN_GFX_FONTS"
                         "Imagesets;;is;QUELLAN_GFX_IMAGE_SETS"
                         "Palettes;palettes.xml;pal;QUELLAN_GFX_PALETTES")
    list(GET group 0 kind)
    list(GET group 1 shared_source)
    list(GET group 2 extension)
    list(GET group 3 stems)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/gfx/${kind})
    foreach(stem IN LISTS ${stems})
      if(shared_source)
        set(input ${PROJECT_SOURCE_DIR}/Gfx/${kind}/${shared_source})
      else()
        set(input ${PROJECT_SOURCE_DIR}/Gfx/${kind}/${stem}.xml)
      endif()
      set(output ${folder}/${stem}.${extension})
      add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND quellan-gfx-compiler ${input} ${output}
        DEPENDS quellan-gfx-compiler ${input}
        COMMENT "Compiling graphics ${kind}/${stem}.${extension}"
        VERBATIM)
      list(APPEND pairs ../../../Gfx/${kind}/${stem}.${extension} ${output})
      list(APPEND outputs ${output})
    endforeach()
  endforeach()
  quellan_generated_files(${CMAKE_CURRENT_BINARY_DIR}/gfx ${outputs})
  set(${var} ${pairs} PARENT_SCOPE)
endfunction()
