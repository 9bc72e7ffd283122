# The standard headers that most sources include, compiled once instead of
# once per source: parsing them takes a quarter to a half of compiling a
# framework source. A test suite adds GoogleTest and gmock, a third of
# parsing a test batch. Each precompiled header takes 12 to 25 MB with
# clang and some 60 MB with g++ (whose test batches compile faster without
# theirs, 115 MB), so only the presets that CI builds (test, tsan) and the
# gcc preset ask for them.
set(QUELLAN_PRECOMPILED_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstring> <map> <memory> <mutex> <string>
    <utility> <vector>)
function(quellan_precompile target)
  if(QUELLAN_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${QUELLAN_PRECOMPILED_HEADERS} ${ARGN})
    set_property(GLOBAL APPEND PROPERTY QUELLAN_PRECOMPILING_TARGETS ${target})
  endif()
endfunction()

# Targets whose headers and flags are the same share one precompiled header
# (the libraries one, the test suites another), made by a small owner target
# of its own: an empty program or library, so that a sharer's compile waits
# for the header alone, never for another suite's compile and link. Run once
# every target has its flags, at the end of the configuration. A library and
# an executable differ in -fPIC and -fPIE, and a target with options or
# macros of its own (the fuzz coverage flags, a suite's paths) makes its own,
# as clang refuses a header made with other ones.
#
# The key holds a target's own headers, options and macros, not those it
# inherits from the targets it links (their INTERFACE_COMPILE_OPTIONS and
# INTERFACE_COMPILE_DEFINITIONS, such as GoogleTest's GTEST_HAS_PTHREAD),
# which are known only when the build is generated. The owner takes the
# first sharer's whole, inherited ones included; a sharer whose links give
# it other ones (a language or code generation flag, a macro that the
# precompiled headers read) gets the header all the same, which clang
# refuses and g++ quietly parses again. Such a target makes its own with
# an option or macro of its own.
function(quellan_share_precompiled_headers)
  get_property(targets GLOBAL PROPERTY QUELLAN_PRECOMPILING_TARGETS)
  set(keys)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    set(flavour library)
    if(type STREQUAL "EXECUTABLE")
      set(flavour executable)
    endif()
    set(key ${flavour})
    foreach(property IN ITEMS PRECOMPILE_HEADERS COMPILE_OPTIONS COMPILE_DEFINITIONS)
      get_target_property(value ${target} ${property})
      string(APPEND key "|${value}")
    endforeach()
    string(MD5 key "${key}")
    list(APPEND keys ${key})
    set_property(GLOBAL APPEND PROPERTY QUELLAN_PRECOMPILED_FOR_${key} ${target})
    set_property(GLOBAL PROPERTY QUELLAN_PRECOMPILED_FLAVOUR_${key} ${flavour})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  # The owner's one source: a program that does nothing, which a library
  # holds as well.
  set(owner_source ${PROJECT_BINARY_DIR}/quellan_precompiled_headers.cpp)
  file(CONFIGURE OUTPUT ${owner_source} CONTENT "int main() { return 0; }\n")
  set(index 0)
  foreach(key IN LISTS keys)
    get_property(sharers GLOBAL PROPERTY QUELLAN_PRECOMPILED_FOR_${key})
    list(LENGTH sharers count)
    if(count LESS 2)
      continue()
    endif()
    math(EXPR index "${index} + 1")
    set(owner quellan_precompiled_headers_${index})
    get_property(flavour GLOBAL PROPERTY QUELLAN_PRECOMPILED_FLAVOUR_${key})
    if(flavour STREQUAL "executable")
      add_executable(${owner} EXCLUDE_FROM_ALL ${owner_source})
    else()
      add_library(${owner} STATIC EXCLUDE_FROM_ALL ${owner_source})
    endif()
    # The first sharer's headers, and its options and macros whole, with
    # those it inherits.
    list(GET sharers 0 first)
    get_target_property(headers ${first} PRECOMPILE_HEADERS)
    set_target_properties(${owner} PROPERTIES PRECOMPILE_HEADERS "${headers}"
                          COMPILE_OPTIONS "$<TARGET_PROPERTY:${first},COMPILE_OPTIONS>"
                          COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${first},COMPILE_DEFINITIONS>")
    foreach(sharer IN LISTS sharers)
      set_property(TARGET ${sharer} PROPERTY PRECOMPILE_HEADERS)
      set_property(TARGET ${sharer} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${owner})
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quellan_share_precompiled_headers)

# Every folder family is one static library whose sources are the folder's
# .cpp files, so adding a class never means editing a build file.
function(quellan_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quellan_precompile(${name})
endfunction()

# One GoogleTest binary per folder family, discovered by CTest:
#
#   quellan_test_suite(<name> DIRS <folder>... DEPS <library>... [COST <n>] [PER_TEST])
#
# CTest starts the tests of highest COST first (without one, in the order
# they are declared): a binary whose suites each run long gives them a cost,
# so that they do not end the run alone on one core. Each test carries the
# binary's name as its label, which selects a binary's tests whatever their
# suites' names (ctest -L '^host_tests$'). PER_TEST registers one CTest test
# per test even under QUELLAN_CTEST_PER_SUITE, for a binary whose tests each
# take seconds (they start programs many times): its process's start is
# then a small part of a test, and each test has a timeout of its own
# instead of sharing one with its whole suite.
function(quellan_test_suite name)
  cmake_parse_arguments(ARG "PER_TEST" "COST" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${name} ${sources})
  # g++ compiles a test batch faster without GoogleTest precompiled (a header
  # of some 115 MB) than with it.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    quellan_precompile(${name} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  # Each test source includes GoogleTest, gmock and most of the framework's
  # headers, which cost more to compile than the tests themselves: compiled
  # in batches of QUELLAN_UNITY_BATCH files, a suite parses them once per
  # batch. A file whose file-local names clash with another's in its batch is
  # taken out with SKIP_UNITY_BUILD_INCLUSION (set in Tests/CMakeLists.txt).
  if(QUELLAN_UNITY_BATCH GREATER 0)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUELLAN_UNITY_BATCH})
    # A fixture in an anonymous namespace of an included source looks to GCC
    # like one declared in a header.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Test code is mostly assertion macros, which GoogleTest reports by file
  # and line itself: unoptimised and without debug information it compiles in
  # half the time, while the libraries under test keep both.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0 -g0>)
  # UndefinedBehaviorSanitizer's dynamic type check instruments each member
  # call and each downcast: a quarter of a sanitised test batch's compile
  # time, for checks of the test code's own calls. The libraries under test
  # keep it.
  if(QUELLAN_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
  endif()
  # CTest starts the binary once per test. Linked position-dependent, it
  # skips the two million start-up relocations that the sanitised code's
  # globals bring, which takes about a third off each start.
  if(QUELLAN_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(environment "QUELLAN_TEST_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}")
  # The same folder built in, for a binary run by hand from any folder
  # (Tests/Core/TestFixtures.h).
  target_compile_definitions(${name} PRIVATE QUELLAN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(QUELLAN_CTEST_PER_SUITE AND NOT ARG_PER_TEST)
    # Starting a sanitised binary and checking it for leaks at exit costs
    # about as much CPU as an average test: one process per test suite
    # (CMap, CViewDrawTest) instead of one per test takes four fifths off the
    # run. Single tests run with the binary's --gtest_filter.
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${name}> -DCTEST_FILE=${ctest_file}
              -DTEST_ENVIRONMENT=${environment} -DTEST_COST=${ARG_COST} -DTEST_LABELS=${name}
              -P ${PROJECT_SOURCE_DIR}/cmake/QuellanDiscoverSuites.cmake
      BYPRODUCTS ${ctest_file}
      VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include_file}
         "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\n"
         "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    # A test's CTest name is its GoogleTest name, which --gtest_filter takes:
    # a parameterised test's printed value is left out of it, for a value
    # without a printer of its own is printed as its bytes (a pointer among
    # them, which changes with every build).
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${environment}" COST ${ARG_COST} LABELS ${name})
  endif()
endfunction()
