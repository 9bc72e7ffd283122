# The resource embedder's round trip: the blocks of
# Tests/Tools/fixtures/EmbedRoundTrip.cpp embedded by the built embedder, its
# source compiled with the build's compiler (a warning fails it too) and
# every entry of the table checked against its block:
#   cmake -DEMBEDDER=<tool> -DCOMPILER=<c++> -DINCLUDES=<dir>|<dir>... -DFIXTURE=<EmbedRoundTrip.cpp>
#         -DWORK=<folder> -P EmbedResourcesRoundTrip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND -I)
set(flags -std=c++20 -Wall -Wextra -Werror)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGN}")
  endif()
endfunction()
run(${COMPILER} ${flags} ${FIXTURE} -o ${WORK}/writer)
run(${WORK}/writer ${WORK} ${EMBEDDER})
run(${COMPILER} ${flags} ${includes} -DEMBEDDED_TABLE ${FIXTURE} ${WORK}/table.cpp -o ${WORK}/checker)
run(${WORK}/checker)
