# Entry points, plug-in instances and script object classes, seen through the
# built DLL; and the checks of the built file itself.
plugin_test(entry_points_test entry_points_test.cpp module_image.cpp)

add_test(NAME check_dll
  COMMAND /usr/bin/python3 ${NPZ_ROOT}/tools/check_dll.py --arch ${NPZ_ARCH} $<TARGET_FILE:npzomtri>)
# Without --arch the file's own header decides; a --arch given still wins, so
# the other build's name makes the check fail.
add_test(NAME check_dll_arch_from_header
  COMMAND /usr/bin/python3 ${NPZ_ROOT}/tools/check_dll.py $<TARGET_FILE:npzomtri>)
set_tests_properties(check_dll_arch_from_header PROPERTIES
  PASS_REGULAR_EXPRESSION "bytes \\(${NPZ_ARCH}, from its header\\)"
  FAIL_REGULAR_EXPRESSION "FAIL:")
if(NPZ_ARCH STREQUAL "x64")
  set(npz_other_arch x86)
else()
  set(npz_other_arch x64)
endif()
add_test(NAME check_dll_arch_given_wins
  COMMAND /usr/bin/python3 ${NPZ_ROOT}/tools/check_dll.py --arch ${npz_other_arch} $<TARGET_FILE:npzomtri>)
set_tests_properties(check_dll_arch_given_wins PROPERTIES
  PASS_REGULAR_EXPRESSION "FAIL: machine is 0x")
plugin_test(plugin_instance_test plugin_instance_test.cpp module_image.cpp)
plugin_test(script_object_classes_test script_object_classes_test.cpp module_image.cpp)
# Teardown with the host holding on, re-entered, and with the real demo control,
# which it registers in the prefix for a moment.
plugin_test(teardown_tests teardown_test.cpp module_image.cpp)
add_dependencies(teardown_tests zomtridemo)
# The instance ended while an operation of its script object is on the stack.
plugin_test(end_during_call_tests end_during_call_test.cpp)
