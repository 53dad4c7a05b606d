# Files compiled into the program: kolvex_embed(<target> <namespace> <symbol> FILES ...)
# generates a source defining
#   std::span<const kolvex::EmbeddedFile> <namespace>::<symbol>()
# with each file's name (relative to the current source dir) and bytes.
set(KOLVEX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(kolvex_embed target ns symbol)
  cmake_parse_arguments(E "" "BASE" "FILES" ${ARGN})
  if(NOT E_BASE)
    set(E_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  string(REPLACE ";" "|" files_arg "${E_FILES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} -DSYMBOL=${symbol}
            -DBASE=${E_BASE} "-DFILES=${files_arg}" -P ${KOLVEX_EMBED_SCRIPT}
    DEPENDS ${E_FILES} ${KOLVEX_EMBED_SCRIPT}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/cmake/include)
endfunction()
