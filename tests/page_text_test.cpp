// The text conversions between UTF-8 (pages, the plug-in, the output) and
// the script engine's strings.
#include <gtest/gtest.h>

#include <string>

#include "tools/npzhost/page/engine/script_text.h"

namespace npzhost::page {
namespace {

TEST(EngineText, WellFormedUtf8PassesBothWaysAndSurrogatesNeverReachTheOutput) {
  const std::string cases[] = {"plain", std::string("a\0b", 3), "\xC3\xA9\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80"};
  for (const std::string& utf8 : cases) {
    EXPECT_EQ(utf8, EngineTextFromUtf8(utf8)) << utf8;
    EXPECT_EQ(utf8, Utf8FromEngineText(utf8)) << utf8;
  }
  // U+1F600 as the surrogate pair D83D DE00, each encoded on its own.
  EXPECT_EQ("\xF0\x9F\x98\x80", Utf8FromEngineText("\xED\xA0\xBD\xED\xB8\x80"));
  EXPECT_EQ("\xEF\xBF\xBD" "a", EngineTextFromUtf8("\xFF" "a")) << "a byte that is not UTF-8";
  EXPECT_EQ("\xEF\xBF\xBD", Utf8FromEngineText("\xED\xA0\xBD")) << "a lone surrogate";
}

}  // namespace
}  // namespace npzhost::page
