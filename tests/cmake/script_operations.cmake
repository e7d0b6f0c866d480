# Value conversion, page host lookup and script operations, end to end, and
# one whole browser session.
plugin_test(value_conversion_tests value_conversion_test.cpp)
plugin_test(page_host_tests page_host_test.cpp)
plugin_test(script_operations_tests script_operations_test.cpp)
plugin_test(browser_session_tests browser_session_test.cpp)
