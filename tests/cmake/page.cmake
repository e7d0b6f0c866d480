# npzhost page: the text units, and real pages from tests/pages run against the
# built plug-in with the companion control double, the plug-in in a process of
# its own and once more in the runner's. Included from tests/CMakeLists.txt.
get_filename_component(PAGE_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

add_executable(page_tests
  ${PAGE_TESTS_DIR}/page_text_test.cpp
  ${PAGE_TESTS_DIR}/page_values_test.cpp
  ${PAGE_TESTS_DIR}/page_instance_objects_test.cpp
  ${PAGE_TESTS_DIR}/page_runner_test.cpp
  ${PAGE_TESTS_DIR}/page_references_test.cpp
  ${PAGE_TESTS_DIR}/probe_record_bound_test.cpp
  ${PAGE_TESTS_DIR}/npzhost_test_main.cpp
)
target_link_libraries(page_tests PRIVATE npzhost_page npz_test_guards gtest)
target_link_options(page_tests PRIVATE -static)
# Under Wine the drive Z: is the root of the build machine's file system.
target_compile_definitions(page_tests PRIVATE NPZ_TEST_PAGES="Z:${PAGE_TESTS_DIR}/pages/")
add_dependencies(page_tests npzomtri)
# The folders a page's references must not climb out of, laid anew on
# every build with links out of them (a program under Wine makes none).
set(REFERENCE_LAYOUT ${CMAKE_CURRENT_BINARY_DIR}/reference_layout)
add_custom_target(reference_layout
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PAGE_TESTS_DIR}/pages/confined -DLAYOUT=${REFERENCE_LAYOUT}
          -P ${PAGE_TESTS_DIR}/support/make_reference_layout.cmake
  VERBATIM)
add_dependencies(page_tests reference_layout)
target_compile_definitions(page_tests PRIVATE NPZ_REFERENCE_LAYOUT="Z:${REFERENCE_LAYOUT}/")
add_test(NAME page_tests COMMAND page_tests)
# Writes allow-list keys of its own (removed again) and needs the demo
# control unregistered, which the command-line test registers for a while.
in_wine_prefix(page_tests)
set_tests_properties(page_tests PROPERTIES TIMEOUT 300)
# The same pages with the plug-in loaded into the runner (--in-process).
add_test(NAME page_tests_in_process COMMAND page_tests)
in_wine_prefix(page_tests_in_process ENVIRONMENT NPZ_PAGE_TESTS_IN_PROCESS=1)
set_tests_properties(page_tests_in_process PROPERTIES TIMEOUT 300)

# The runner's peak memory under a registry flood, in processes of their own:
# the peak is the process's, and other cases of the program may pass it.
add_test(NAME page_registry_flood
  COMMAND page_tests --gtest_filter=PageRunnerTest.RegistryFloodKeepsTheRunnersMemoryBounded)
in_wine_prefix(page_registry_flood)
add_test(NAME page_registry_flood_record
  COMMAND page_tests --gtest_filter=ProbeRecordBound.*)
in_wine_prefix(page_registry_flood_record)
add_test(NAME page_registry_flood_in_process
  COMMAND page_tests --gtest_filter=PageRunnerTest.RegistryFloodKeepsTheRunnersMemoryBounded)
in_wine_prefix(page_registry_flood_in_process ENVIRONMENT NPZ_PAGE_TESTS_IN_PROCESS=1)

# Plug-ins of the page tests' own: one that leaves things behind, for the
# unload check; one that echoes what NPP_New and NPP_SetWindow gave it.
foreach(fixture leaky echo reentrant)
  npzhost_fixture(np${fixture} SOURCES ${PAGE_TESTS_DIR}/fixtures/${fixture}_plugin.cpp
    ${PAGE_TESTS_DIR}/fixtures/page_fixture_entry.cpp ${PAGE_TESTS_DIR}/fixtures/fixture_plugin.def ${PAGE_TESTS_DIR}/fixtures/zomtri_type.rc)
  add_dependencies(page_tests np${fixture})
endforeach()

# The CI step of docs/page-runner.md, run as written with the built package
# in a fresh prefix of its own (so no lock on another's).
if(TARGET npzomtri_msi)
  add_test(NAME page_ci_doc
    COMMAND bash ${PAGE_TESTS_DIR}/page_ci_doc_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(page_ci_doc PROPERTIES TIMEOUT 600)
endif()

# How a run ends when it is cut short or has nothing to run, read as CI
# reads it: the status, and the reports whole in their files.
add_test(NAME page_honest_end
  COMMAND bash ${PAGE_TESTS_DIR}/page_honest_end_test.sh ${CMAKE_BINARY_DIR})
in_wine_prefix(page_honest_end)
set_tests_properties(page_honest_end PROPERTIES TIMEOUT 600)
