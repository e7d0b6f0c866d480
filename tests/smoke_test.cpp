/*
 * Checks the whole path once: with example.test, the host name SetUp gives the page, allowed,
 * invoking ciraw returns the control's string.
 */
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

class SmokeTest : public PluginTest {};

TEST_F(SmokeTest, AllowedPageGetsControlString) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  ScriptValue result;
  ASSERT_TRUE(plugin.Invoke("ciraw", &result));
  EXPECT_EQ("ciraw-result", result.Bytes()) << DescribeVariant(result.Get());
}

}  // namespace
}  // namespace npztest
