# velkora_compile_resources(TARGET name OUTPUT file.rsrc SOURCES a.r ... [INCLUDE_DIRS dir ...] [DEPENDS ...])
#
# A build-time rule that compiles resource sources with rescomp into one resource file, and a target `name`
# (built by default) that makes it. A relative OUTPUT lies in the current binary folder, relative SOURCES and
# INCLUDE_DIRS in the current source folder. Files read through `file "..."` are tracked through a depfile;
# list generated inputs (pictures made at build time) in DEPENDS so they are made first. The output's full
# path is in the target property VELKORA_RESOURCE_FILE.
function(velkora_compile_resources)
  cmake_parse_arguments(R "" "TARGET;OUTPUT" "SOURCES;INCLUDE_DIRS;DEPENDS" ${ARGN})
  if(NOT R_TARGET OR NOT R_OUTPUT OR NOT R_SOURCES)
    message(FATAL_ERROR "velkora_compile_resources needs TARGET, OUTPUT and SOURCES")
  endif()
  cmake_path(ABSOLUTE_PATH R_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} OUTPUT_VARIABLE output)
  set(sources "")
  foreach(source ${R_SOURCES})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    list(APPEND sources ${absolute})
  endforeach()
  set(include_args "")
  foreach(dir ${R_INCLUDE_DIRS})
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    list(APPEND include_args -I ${absolute})
  endforeach()
  cmake_path(GET output PARENT_PATH output_dir)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND rescomp ${include_args} -o ${output} --depfile ${output}.d ${sources}
    DEPENDS rescomp ${sources} ${R_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${R_OUTPUT}"
    VERBATIM)
  add_custom_target(${R_TARGET} ALL DEPENDS ${output})
  set_target_properties(${R_TARGET} PROPERTIES VELKORA_RESOURCE_FILE ${output})
endfunction()
