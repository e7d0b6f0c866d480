# The engine itself as a static library NAME, from the unpacked QuickJS
# source in NPZ_QUICKJS_DIR: not its C library bindings or its shell. The
# runner's engine (engine/) and the build machine's bytecode compiler
# (bytecode/) are both made with it, so that the bytecode the one writes is
# what the other reads.
#   npz_quickjs_library(NAME VERSION)
function(npz_quickjs_library name version)
  add_library(${name} STATIC
    ${NPZ_QUICKJS_DIR}/quickjs.c
    ${NPZ_QUICKJS_DIR}/libregexp.c
    ${NPZ_QUICKJS_DIR}/libunicode.c
    ${NPZ_QUICKJS_DIR}/cutils.c
    ${NPZ_QUICKJS_DIR}/dtoa.c)
  target_compile_definitions(${name} PRIVATE CONFIG_VERSION="${version}" _GNU_SOURCE)
  target_include_directories(${name} SYSTEM PUBLIC ${NPZ_QUICKJS_DIR})
  # The engine's own warnings are its maintainers' business, not ours.
  target_compile_options(${name} PRIVATE -w)
endfunction()
