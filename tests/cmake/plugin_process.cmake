# The plug-in in a process of its own: the two halves over the pipe with the
# product DLL and a fixture that crashes, hangs or calls back on request.
# The program is its own plug-in side; the fixtures are the page tests'. Included from tests/CMakeLists.txt.
get_filename_component(PLUGIN_PROCESS_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_executable(plugin_process_tests
  ${PLUGIN_PROCESS_TESTS_DIR}/plugin_process_test.cpp
  ${PLUGIN_PROCESS_TESTS_DIR}/npzhost_test_main.cpp
)
target_link_libraries(plugin_process_tests PRIVATE npz_host npz_test_guards gtest)
target_link_options(plugin_process_tests PRIVATE -static)
add_dependencies(plugin_process_tests npzomtri npreentrant npleaky)
add_test(NAME plugin_process_tests COMMAND plugin_process_tests)
in_wine_prefix(plugin_process_tests)
set_tests_properties(plugin_process_tests PROPERTIES TIMEOUT 300)
# The x86 tree's program also drives the x64 tree's as its plug-in side.
if(NPZ_ARCH STREQUAL "x86" AND NPZ_X64_BUILD)
  target_compile_definitions(plugin_process_tests PRIVATE NPZ_X64_BIN="Z:${NPZ_X64_BUILD}/bin/")
endif()

# A hostile plug-in's process (a test program speaking the protocol badly on
# request) and a hostile plug-in file inside the genuine one, each act run by
# `npzhost page` of this tree: the verdict, the reports and the runner's
# memory (peak_memory.exe runs it and reads its peak commit).
add_executable(hostile_plugin_side ${PLUGIN_PROCESS_TESTS_DIR}/hostile_plugin_side.cpp)
target_link_libraries(hostile_plugin_side PRIVATE npz_host)
target_link_options(hostile_plugin_side PRIVATE -static)
add_executable(peak_memory ${PLUGIN_PROCESS_TESTS_DIR}/support/peak_memory.cpp)
target_link_libraries(peak_memory PRIVATE psapi)
target_link_options(peak_memory PRIVATE -static -municode)
npzhost_fixture(nphostile SOURCES ${PLUGIN_PROCESS_TESTS_DIR}/fixtures/hostile_plugin.cpp
  ${PLUGIN_PROCESS_TESTS_DIR}/fixtures/page_fixture_entry.cpp
  ${PLUGIN_PROCESS_TESTS_DIR}/fixtures/fixture_plugin.def
  ${PLUGIN_PROCESS_TESTS_DIR}/fixtures/zomtri_type.rc)
add_test(NAME hostile_plugin_process
  COMMAND bash ${PLUGIN_PROCESS_TESTS_DIR}/hostile_plugin_process_test.sh ${CMAKE_BINARY_DIR})
in_wine_prefix(hostile_plugin_process)
set_tests_properties(hostile_plugin_process PROPERTIES TIMEOUT 600)

# The fuzz target of the protocol's reader and ring counts, built for this
# machine with clang, libFuzzer, ASan and UBSan, run for a fixed number of
# inputs: once, from the 32-bit tree.
if(NPZ_ARCH STREQUAL "x86")
  add_test(NAME protocol_fuzz
    COMMAND bash ${PLUGIN_PROCESS_TESTS_DIR}/fuzz/protocol_fuzz_test.sh
      ${CMAKE_BINARY_DIR}/protocol-fuzz 200000)
  set_tests_properties(protocol_fuzz PROPERTIES TIMEOUT 300)
endif()
