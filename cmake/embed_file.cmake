# Data files built into a program: linmend_embed_file(TARGET FILE NAMESPACE NAME)
# compiles FILE's bytes into TARGET as `extern const std::string_view
# NAMESPACE::NAME`, regenerated whenever FILE changes. The drawings stay .dxf
# files that any DXF reader opens. Run with -P, this file writes the source.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_IN)
  file(READ "${EMBED_IN}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(WRITE "${EMBED_OUT}.new"
    "// Made at build time from ${EMBED_IN}; edit that file, not this one.\n"
    "#include <string_view>\n\n"
    "namespace ${EMBED_NAMESPACE} {\n\n"
    "namespace {\n"
    "constexpr char kBytes[${size} + 1] = {\n    ${bytes}'\\0'};\n"
    "}  // namespace\n\n"
    "extern const std::string_view ${EMBED_NAME};\n"
    "constexpr std::string_view ${EMBED_NAME}(kBytes, ${size});\n\n"
    "}  // namespace ${EMBED_NAMESPACE}\n")
  file(RENAME "${EMBED_OUT}.new" "${EMBED_OUT}")
  return()
endif()

set(LINMEND_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(linmend_embed_file target file namespace name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DEMBED_IN=${file} -DEMBED_OUT=${out} -DEMBED_NAMESPACE=${namespace}
      -DEMBED_NAME=${name} -P ${LINMEND_EMBED_SCRIPT}
    DEPENDS ${file} ${LINMEND_EMBED_SCRIPT}
    COMMENT "Embedding ${file}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
