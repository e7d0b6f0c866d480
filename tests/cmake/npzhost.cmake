# npzhost: its units (discovery, headers, output, command line, page session, doctor)
# in one GoogleTest program, the command line end to end in a bash script, and
# one run of the README's main command. Included from tests/CMakeLists.txt.
set(NPZHOST_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
include(${NPZHOST_TESTS_DIR}/fixtures/fixtures.cmake)
set(npzhost_fixtures npothertype nprefuseinit nprefusenew npnoexports npnoversion
  npunicodetable npsecondtable)

add_executable(npzhost_tests
  ${NPZHOST_TESTS_DIR}/npzhost_command_line_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_command_line_words_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_discovery_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_doctor_browsers_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_doctor_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_output_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_pe_header_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_session_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_sites_test.cpp
  ${NPZHOST_TESTS_DIR}/npzhost_test_main.cpp
)
target_link_libraries(npzhost_tests PRIVATE npzhost_cli npz_test_guards gtest)
target_link_options(npzhost_tests PRIVATE -static)
add_dependencies(npzhost_tests npzomtri ${npzhost_fixtures})
add_test(NAME npzhost_tests COMMAND npzhost_tests)
# The discovery tests write below HKCU and HKLM, the session tests below the
# allow list: keys of their own, removed again.
in_wine_prefix(npzhost_tests)

# The command line end to end, its sites and doctor commands and the main
# command are the 32-bit npzhost's (the 64-bit one refuses sites and doctor,
# tests/npzhost_twin_test.sh): they run in the x86 build tree.
if(NPZ_ARCH STREQUAL "x86")
# The command line end to end. It registers the demo control and a
# MozillaPlugins key in the prefix.
add_test(NAME npzhost_cli
  COMMAND bash ${NPZHOST_TESTS_DIR}/npzhost_cli_test.sh ${CMAKE_BINARY_DIR})
in_wine_prefix(npzhost_cli)
set_tests_properties(npzhost_cli PROPERTIES TIMEOUT 300)

# The main command, without its install-and-build step, in a fresh prefix of its own.
add_test(NAME npzhost_demo
  COMMAND bash ${NPZHOST_TESTS_DIR}/npzhost_demo_test.sh ${CMAKE_BINARY_DIR} ${NPZ_X64_BUILD})
set_tests_properties(npzhost_demo PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 600)


# `npzhost sites` in a pristine prefix of its own: the shared one may hold
# keys that other tests leave (HKCU\Software\Wow6432Node among them).
add_test(NAME npzhost_sites
  COMMAND bash ${NPZHOST_TESTS_DIR}/npzhost_sites_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(npzhost_sites PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 300)
endif()

# What the tests above run.
add_custom_target(npzhost_test_inputs ALL DEPENDS npzhost zomtridemo ${npzhost_fixtures})

# The 64-bit npzhost's operation mode with the 64-bit plug-in and control.
if(NPZ_ARCH STREQUAL "x64")
  add_test(NAME npzhost64_cli
    COMMAND bash ${NPZHOST_TESTS_DIR}/npzhost64_cli_test.sh ${CMAKE_BINARY_DIR})
  in_wine_prefix(npzhost64_cli)
  set_tests_properties(npzhost64_cli PROPERTIES TIMEOUT 300)
endif()

# npzhost.exe handing a 64-bit plug-in to npzhost64.exe: needs the x64 build
# tree (scripts/build.sh makes it and names it here). The probe starts
# npzhost.exe with raw command lines and ends it under its twin.
if(NPZ_ARCH STREQUAL "x86" AND NPZ_X64_BUILD)
  add_executable(npzhost_twin_probe ${NPZHOST_TESTS_DIR}/npzhost_twin_probe.cpp)
  target_link_libraries(npzhost_twin_probe PRIVATE nlohmann_json shell32)
  target_link_options(npzhost_twin_probe PRIVATE -static)
  add_dependencies(npzhost_test_inputs npzhost_twin_probe)
  add_test(NAME npzhost_twin
    COMMAND bash ${NPZHOST_TESTS_DIR}/npzhost_twin_test.sh ${CMAKE_BINARY_DIR} ${NPZ_X64_BUILD})
  in_wine_prefix(npzhost_twin)
  set_tests_properties(npzhost_twin PROPERTIES TIMEOUT 300)
endif()
