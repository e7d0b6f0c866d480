# Evidence of reliability and security: every allocation failed in turn, many
# instances at once, and hostile page input against an independent model.
plugin_test(fault_sweep_tests ${CMAKE_CURRENT_LIST_DIR}/../fault_sweep_test.cpp)
