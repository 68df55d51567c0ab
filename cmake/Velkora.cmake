# Shared build settings of the project's own code.

# Warnings as errors in our code. Four-character constants ('PCxp') are the toolbox's way of writing codes.
add_library(velkora_warnings INTERFACE)
target_compile_options(velkora_warnings INTERFACE
  -Wall -Wextra -Werror -Wno-multichar -Wno-unused-parameter
  $<$<CXX_COMPILER_ID:Clang>:-Wno-four-char-constants>)

# velkora_add_subdirectories(): adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# in name order, so a new manager or test group is picked up by creating its folder.
function(velkora_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velkora_test(NAME SOURCES... LIBS ...): one GoogleTest executable registered with CTest.
# With VELKORA_SKIP_INCOMPLETE (a development aid while several people edit one tree, never used by the
# scripts) a test whose sources are not all there yet is skipped with a warning instead of failing the configure.
option(VELKORA_SKIP_INCOMPLETE "Skip tests whose sources are missing (development aid)" OFF)

function(velkora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(VELKORA_SKIP_INCOMPLETE)
    foreach(source ${T_SOURCES})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      endif()
      if(NOT EXISTS ${source})
        message(WARNING "skipping ${name}: ${source} is missing")
        add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/skipped_test_main.cpp)
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main velkora_warnings)
  target_compile_definitions(${name} PRIVATE
    VELKORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELKORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELKORA_BINARY_DIR=${CMAKE_BINARY_DIR};VELKORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# velkora_fuzzer(NAME SOURCES... LIBS ...): a libFuzzer target, only in a fuzzing build. The target `fuzzers`
# builds them all (and only what they link).
function(velkora_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELKORA_FUZZ)
    return()
  endif()
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_executable(${name} ${F_SOURCES})
  add_dependencies(fuzzers ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} velkora_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# velkora_toolbox_manager(NAME SOURCES... DEPS ... LIBS ...): the static library toolbox_NAME of one manager.
function(velkora_toolbox_manager name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(VELKORA_SKIP_INCOMPLETE)
    foreach(source ${M_SOURCES})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      endif()
      if(NOT EXISTS ${source})
        message(WARNING "skipping toolbox_${name}: ${source} is missing")
        add_library(toolbox_${name} INTERFACE)
        return()
      endif()
    endforeach()
  endif()
  add_library(toolbox_${name} STATIC ${M_SOURCES})
  target_link_libraries(toolbox_${name} PUBLIC toolbox_headers ${M_DEPS} PRIVATE ${M_LIBS} velkora_warnings)
  set(VELKORA_TOOLBOX_MANAGERS ${VELKORA_TOOLBOX_MANAGERS} toolbox_${name} CACHE INTERNAL "")
endfunction()

# velkora_vectorize_loops(TARGET): the managers that push pixels have loops whose length is known only at run time
# (a row, a span); GCC's -O2 vectorizes only loops that need no check of it, clang's vectorizes them already.
function(velkora_vectorize_loops target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-fvect-cost-model=dynamic>)
  endif()
endfunction()

# The system's own code: sources include each other as "core/...", "framework/...".
add_library(velkora_system INTERFACE)
target_include_directories(velkora_system INTERFACE ${CMAKE_SOURCE_DIR})

# velkora_variant_library(NAME VARIANTS editor agent installer SOURCES ... LIBS ...): one static library per
# deliverable variant, NAME_<variant>, compiled from the same sources with VELKORA_VARIANT_<VARIANT>=1
# (module numbers and error codes differ per deliverable).
function(velkora_variant_library name)
  cmake_parse_arguments(V "" "" "VARIANTS;SOURCES;LIBS" ${ARGN})
  foreach(variant ${V_VARIANTS})
    string(TOUPPER ${variant} upper)
    add_library(${name}_${variant} STATIC ${V_SOURCES})
    target_compile_definitions(${name}_${variant} PUBLIC VELKORA_VARIANT_${upper}=1)
    target_link_libraries(${name}_${variant} PUBLIC velkora_system ${V_LIBS} PRIVATE velkora_warnings)
  endforeach()
endfunction()

# velkora_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark executable in bin/bench/.
function(velkora_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark velkora_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()
