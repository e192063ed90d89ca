# ondrel_embed(<target> <file> <symbol>): compiles <file> into <target> as
#   extern const unsigned char <symbol>[];  extern const unsigned int <symbol>Size;
# The array is regenerated whenever the file changes.
set(_ONDREL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")

function(ondrel_embed target file symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${_ONDREL_EMBED_SCRIPT}
    DEPENDS ${file} ${_ONDREL_EMBED_SCRIPT}
    COMMENT "Embedding ${file} as ${symbol}")
  target_sources(${target} PRIVATE ${out})
endfunction()
