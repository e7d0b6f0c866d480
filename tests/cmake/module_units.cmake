# The module's small holders compiled into a test program of their own, over
# a guarded heap of the test's; and the guards every test program starts with
# (a crash ends it, the allow list is empty).
add_executable(module_unit_tests
  byte_string_test.cpp
  key_paths_test.cpp
  support/plain_test_main.cpp
  support/printing.cpp
  support/unit_heap.cpp
  test_guards_test.cpp
  ${NPZ_ROOT}/module/common/byte_string.cpp
  ${NPZ_ROOT}/module/site/key_paths.cpp
)
target_link_libraries(module_unit_tests PRIVATE npz_test_guards npz_host)
target_link_options(module_unit_tests PRIVATE -static)
add_test(NAME module_unit_tests COMMAND module_unit_tests)
in_wine_prefix(module_unit_tests)
