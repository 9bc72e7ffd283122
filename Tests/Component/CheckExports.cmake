# Fails unless the library's dynamic symbol table defines exactly one
# symbol, the component's entry point:
#   cmake -DLIBRARY=<file> -P CheckExports.cmake
execute_process(COMMAND nm --dynamic --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT symbols MATCHES " T CAudioWrapperAUEntry$")
  message(FATAL_ERROR "expected only CAudioWrapperAUEntry, found ${count}:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")
