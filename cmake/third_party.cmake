# Header-only libraries from Debian's packages, offered to the cross compiler
# on their own: the whole of /usr/include would hand it the build machine's
# C library headers. Each gets a folder in the build tree holding a link to
# its headers and nothing else.
function(npz_header_library target package_dir link_name)
  if(NOT EXISTS ${package_dir})
    message(FATAL_ERROR "${package_dir} is missing: run scripts/install-deps.sh")
  endif()
  set(include_dir ${CMAKE_BINARY_DIR}/third_party/${target})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${package_dir} ${include_dir}/${link_name} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
endfunction()

npz_header_library(cli11 /usr/include/CLI CLI)
npz_header_library(nlohmann_json /usr/include/nlohmann nlohmann)
