# velkora_japanese_source(OUTPUT out.r SOURCE in.r): a build rule that escapes the Japanese texts of a
# resource source in MacJapanese (Shift-JIS) for rescomp.
function(velkora_japanese_source)
  cmake_parse_arguments(J "" "OUTPUT;SOURCE" "" ${ARGN})
  cmake_path(ABSOLUTE_PATH J_SOURCE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE source)
  cmake_path(GET J_OUTPUT PARENT_PATH folder)
  add_custom_command(
    OUTPUT ${J_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND encode_texts --encoding SHIFT_JIS ${source} ${J_OUTPUT}
    DEPENDS encode_texts ${source}
    COMMENT "Encoding the Japanese texts of ${J_SOURCE}"
    VERBATIM)
endfunction()
