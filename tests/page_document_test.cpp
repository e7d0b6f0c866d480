// The page tokenizer against the HTML standard's rules for the parts the
// page runner keeps, and the text conversions between UTF-8 and the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/npzhost/page/page_document.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {
namespace {

// Feeds literal HTML to ParsePage and compares the elements, params and scripts it returns with
// expected values, mostly table by table. Show flattens an attribute list into one string, so
// order, names and decoded values are checked in a single comparison. The last test leaves pages
// aside and sends strings through EngineTextFromUtf8 and back through Utf8FromEngineText.
const char kType[] = "application/zomtri";

// Keeps list order and drops nothing, so a repeated attribute would show up twice. An attribute
// without a value prints like one with an empty value, as in [hidden=].
std::string Show(const Attributes& attributes) {
  std::string text;
  for (const auto& attribute : attributes) text += "[" + attribute.first + "=" + attribute.second + "]";
  return text;
}

TEST(PageTokenizer, AttributeValuesAndCharacterReferences) {
  // In the numeric references, 0, x110000 and xD800 all become U+FFFD (EF BF BD), while 128
  // becomes the euro sign (E2 82 AC). The last row still counts as a plug-in element despite its
  // spaces, capitals and parameter, and its value is kept as written.
  const struct {
    const char* html;
    const char* attributes;
  } cases[] = {
      {"<embed type=application/zomtri id=a>", "[type=application/zomtri][id=a]"},
      {"<EMBED TYPE='application/zomtri' ID=\"x y\">", "[type=application/zomtri][id=x y]"},
      {"<embed type=\"application/zomtri\" id=a id=b>", "[type=application/zomtri][id=a]"},
      {"<embed type=\"application/zomtri\" hidden data-x = 'v'>",
       "[type=application/zomtri][hidden=][data-x=v]"},
      {"<embed type=\"application/zomtri\" t=\"a&amp;b&lt;&gt;&quot;&#39;&#x41;&#65;\">",
       "[type=application/zomtri][t=a&b<>\"'AA]"},
      // Without its semicolon a reference stands only where no name could go on.
      {"<embed type=\"application/zomtri\" t=\"&amp x &ampx &amp=1 &copy\">",
       "[type=application/zomtri][t=& x &ampx &amp=1 \xC2\xA9]"},
      {"<embed type=\"application/zomtri\" t=\"&#0;&#x110000;&#xD800;&#128;&nosuch;\">",
       "[type=application/zomtri][t=\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC&nosuch;]"},
      {"<embed type=\" Application/Zomtri ; x=1\" id=a>", "[type= Application/Zomtri ; x=1][id=a]"},
  };
  for (const auto& c : cases) {
    const PageDocument document = ParsePage(c.html, kType);
    // Stops at the first case without exactly one element, since the next line indexes element 0.
    ASSERT_EQ(1u, document.elements.size()) << c.html;
    EXPECT_EQ(c.attributes, Show(document.elements[0].attributes)) << c.html;
  }
}

TEST(PageTokenizer, OnlyElementsOfThePluginTypeOutsideTextCount) {
  const struct {
    const char* html;
    size_t elements;
  } cases[] = {
      {"<embed type=application/x-other><object type=text/html></object>", 0},
      {"<!-- <embed type=application/zomtri> -->", 0},
      {"<textarea><embed type=application/zomtri></textarea>", 0},
      {"<script>var s = '<embed type=application/zomtri>';</script>", 0},
      {"<title>a<embed type=application/zomtri></title><embed type=application/zomtri>", 1},
      {"<embed><embed type=application/zomtri><object type=application/zomtri></object>", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.elements, ParsePage(c.html, kType).elements.size()) << c.html;
  }
}

// The params before and after the object are dropped, and b, which has no value, is kept with an
// empty one.
TEST(PageTokenizer, ObjectParamsFollowTheirObjectOnly) {
  const PageDocument document = ParsePage(
      "<param name=before value=0><object type=application/zomtri id=o>"
      "<param name=a value='1&amp;2'><param name=b></object><param name=after value=3>",
      kType);
  ASSERT_EQ(1u, document.elements.size());
  EXPECT_EQ("[a=1&2][b=]", Show(document.elements[0].params));
}

TEST(PageTokenizer, ScriptDataEndsOnlyAtItsEndTag) {
  const PageDocument document = ParsePage(
      "<html>\n<script>\nvar a = '</scripty>'; if (a < b) {}\n</SCRIPT >\n"
      "<script type=text/plain>not run</script>\n"
      "<script src=\"lib/x.js\" type=\"text/javascript\"></script>\n"
      "<script>unterminated",
      kType);
  ASSERT_EQ(3u, document.scripts.size());
  EXPECT_EQ("\nvar a = '</scripty>'; if (a < b) {}\n", document.scripts[0].text);
  EXPECT_EQ(2, document.scripts[0].line) << "the line the inline text starts on";
  EXPECT_TRUE(document.scripts[1].external);
  EXPECT_EQ("lib/x.js", document.scripts[1].src);
  EXPECT_EQ(6, document.scripts[1].line);
  EXPECT_EQ("unterminated", document.scripts[2].text);
}

// For U+1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits give D83D and its lower ten
// DE00, each then written as three bytes.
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
  // The literal is split because a is a hex digit and would otherwise join the escape before it.
  // These two inputs stand outside the table because replacement with U+FFFD cannot be reversed.
  EXPECT_EQ("\xEF\xBF\xBD" "a", EngineTextFromUtf8("\xFF" "a")) << "a byte that is not UTF-8";
  EXPECT_EQ("\xEF\xBF\xBD", Utf8FromEngineText("\xED\xA0\xBD")) << "a lone surrogate";
}

}  // namespace
}  // namespace npzhost::page
