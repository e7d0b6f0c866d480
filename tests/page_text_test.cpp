// The text conversions between UTF-8 (pages, the plug-in, the output) and
// the script engine's strings.
#include <gtest/gtest.h>

#include <string>

#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {
namespace {

TEST(EngineText, CharactersBeyondTheBasicPlaneAreSurrogatePairsInsideTheEngine) {
  const struct {
    std::string utf8;
    std::string engine;
  } cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // U+1F600 = D83D DE00
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.engine, EngineTextFromUtf8(c.utf8)) << c.utf8;
    EXPECT_EQ(c.utf8, Utf8FromEngineText(c.engine)) << c.utf8;
  }
  EXPECT_EQ("\xEF\xBF\xBD" "a", EngineTextFromUtf8("\xFF" "a")) << "a byte that is not UTF-8";
  EXPECT_EQ("\xEF\xBF\xBD", Utf8FromEngineText("\xED\xA0\xBD")) << "a lone surrogate";
}

}  // namespace
}  // namespace npzhost::page
