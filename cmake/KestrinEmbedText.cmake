# kestrin_embed_text(target source symbol): compiles the text file source (relative to the source tree) into
# target as `extern const char symbol[]` (zero-terminated) with `extern const size_t symbol_size` (its length
# without the zero). The source is generated at build time by CMake alone, again whenever the file changes.
#
# Run as a script (cmake -DSOURCE=... -DOUTPUT=... -DSYMBOL=... -P this file) it writes that source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${SOURCE} bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  file(WRITE ${OUTPUT}.tmp "// Generated from ${SOURCE}; do not edit.\n#include <cstddef>\n"
                           "extern const char ${SYMBOL}[] = {\n${bytes}0x00};\n"
                           "extern const size_t ${SYMBOL}_size = ${size};\n")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

function(kestrin_embed_text target source symbol)
  set(output ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/${source} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/KestrinEmbedText.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/KestrinEmbedText.cmake
    COMMENT "Embedding ${source}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
