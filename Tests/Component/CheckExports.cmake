# Fails unless the library's dynamic symbol table defines exactly two
# symbols, the component's entry points of the effect and of its editor
# view:
#   cmake -DLIBRARY=<file> -P CheckExports.cmake
execute_process(COMMAND nm --dynamic --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 2 OR NOT symbols MATCHES " T CAudioWrapperAUEntry\n" OR NOT symbols MATCHES " T CAudioWrapperAUViewEntry$")
  message(FATAL_ERROR "expected only CAudioWrapperAUEntry and CAudioWrapperAUViewEntry, found ${count}:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")
