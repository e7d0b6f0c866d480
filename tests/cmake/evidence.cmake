# Evidence of reliability and security: every allocation failed in turn, many
# instances at once, and hostile page input against independent models.
plugin_test(fault_sweep_tests fault_sweep_test.cpp)
plugin_test(stress_tests stress_test.cpp)
plugin_test(hostile_input_tests hostile_input_test.cpp)
# The guarded module heap every plug-in test runs on, shown to catch faults
# made on purpose.
plugin_test(guarded_heap_tests guarded_heap_test.cpp)
