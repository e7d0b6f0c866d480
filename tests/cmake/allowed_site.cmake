# The allowed-site check, reached through a guarded method call.
plugin_test(allowed_site_tests allowed_site_test.cpp)
