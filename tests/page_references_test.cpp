// A page's references read only what lies inside the folder that serves
// them: a --map's folder, or the page's own. The layout (tests/pages/
// confined, laid into the build with links out of it) has a secret.js
// above the mapped folder site/vendor/ and the page's folder site/app/, one
// more above site/, and files where a prefix matched by text would land.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/page/loader/page_resources.h"
#include "tools/npzhost/page/page_run.h"

namespace npzhost::page {
namespace {

const char kPageUrl[] = "https://shop.example.test/app/page.html";
const char kMap[] = "https://cdn.example.test/=site/vendor/";

// The layout as the current folder, so that folders are named as a user
// names them on the command line.
class PageReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t before[MAX_PATH * 4];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH * 4, before));
    before_ = before;
    ASSERT_TRUE(SetCurrentDirectoryW(cli::Wide(NPZ_REFERENCE_LAYOUT).c_str())) << NPZ_REFERENCE_LAYOUT;
  }
  void TearDown() override { SetCurrentDirectoryW(before_.c_str()); }

  static ResourceMapping Mapping(const std::string& text) {
    ResourceMapping mapping;
    std::string why;
    EXPECT_TRUE(ParseResourceMapping(text, &mapping, &why)) << text << ": " << why;
    return mapping;
  }

  // The page's folder site/app/ for kPageUrl, with these --map values.
  static PageResources Resources(const std::vector<const char*>& maps) {
    std::vector<ResourceMapping> mappings;
    for (const char* map : maps) mappings.push_back(Mapping(map));
    return PageResources(L"site\\app\\", kPageUrl, mappings);
  }

  std::wstring before_;
};

const std::string kNotFound = cli::Win32ErrorText(ERROR_FILE_NOT_FOUND);
const std::string kOutsidePage = "refused: outside the page's folder, which serves https://shop.example.test/app/ only";

TEST_F(PageReferencesTest, NoReferenceReachesAFileOutsideTheFolderThatServesIt) {
  const struct {
    std::vector<const char*> maps;
    std::string reference;
    const char* url;   // resolved as browsers resolve it
    std::string from;  // what the trace says
  } cases[] = {
      // Dot segments, written or escaped, go before the mapping applies.
      {{kMap}, "https://cdn.example.test/../../secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      {{kMap}, "https://cdn.example.test/%2e%2e/%2e%2e/secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      {{kMap}, "https://cdn.example.test/%2E%2e/.%2E/secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      {{kMap}, "https://cdn.example.test\\..\\..\\secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      {{kMap}, "//cdn.example.test/../../secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      {{kMap}, "\\\\cdn.example.test\\..\\secret.js", "https://cdn.example.test/secret.js",
       "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound},
      // From the page's folder of an https: page, no step above it.
      {{}, "../../secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      {{}, "../secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      {{}, "%2e%2e/secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      {{}, "..\\secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      {{}, "scripts/../../secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      {{kMap}, "../secret.js", "https://shop.example.test/secret.js", kOutsidePage},
      // A prefix matches the host as parsed and the path by whole segments.
      {{"https://cdn.example.test=site/vendor"}, "https://cdn.example.test.evil/x.js",
       "https://cdn.example.test.evil/x.js", "no --map for its URL, and nothing is fetched"},
      {{"https://cdn.example.test/lib=site/vendor/lib"}, "https://cdn.example.test/library/x.js",
       "https://cdn.example.test/library/x.js", "no --map for its URL, and nothing is fetched"},
      {{"https://cdn.example.test/lib=site/vendor/lib"}, "https://cdn.example.test/lib/../secret.js",
       "https://cdn.example.test/secret.js", "no --map for its URL, and nothing is fetched"},
      // Escaped separators stay part of a name.
      {{kMap}, "https://cdn.example.test/..%2f..%2fsecret.js", "https://cdn.example.test/..%2f..%2fsecret.js",
       "site/vendor/..%2f..%2fsecret.js (--map https://cdn.example.test/): " + kNotFound},
      {{}, "..%2f..%2fsecret.js", "https://shop.example.test/app/..%2f..%2fsecret.js",
       "..%2f..%2fsecret.js in the page's folder: " + kNotFound},
      {{}, "..%5c..%5csecret.js", "https://shop.example.test/app/..%5c..%5csecret.js",
       "..%5c..%5csecret.js in the page's folder: " + kNotFound},
      // Links out of the folder, seen through once the file is open.
      {{kMap}, "https://cdn.example.test/link.js", "https://cdn.example.test/link.js",
       "site/vendor/link.js (--map https://cdn.example.test/): refused: outside the mapped folder site/vendor/ "
       "(through a link)"},
      {{kMap}, "https://cdn.example.test/up/secret.js", "https://cdn.example.test/up/secret.js",
       "site/vendor/up/secret.js (--map https://cdn.example.test/): refused: outside the mapped folder "
       "site/vendor/ (through a link)"},
      {{}, "link.js", "https://shop.example.test/app/link.js",
       "link.js in the page's folder: refused: outside the page's folder (through a link)"},
      // NUL ends nothing early: the parser escapes it, the name keeps it.
      {{}, std::string("scripts/app.js\0/../../../secret.js", 34), "https://shop.example.test/secret.js",
       kOutsidePage},
      {{kMap}, "https://cdn.example.test/link.js%00", "https://cdn.example.test/link.js%00",
       "site/vendor/link.js%00 (--map https://cdn.example.test/): " + kNotFound},
      // A drive or an alternate stream in a name.
      {{}, "scripts/app.js::$DATA", "https://shop.example.test/app/scripts/app.js::$DATA",
       "scripts/app.js::$DATA in the page's folder: refused: a ':' in a file's name (a drive or a stream)"},
      {{kMap}, "https://cdn.example.test/Z%3A/secret.js", "https://cdn.example.test/Z%3A/secret.js",
       "site/vendor/Z:/secret.js (--map https://cdn.example.test/): refused: a ':' in a file's name "
       "(a drive or a stream)"},
      // Names Windows reads as a step up, though the URL's are no dot segments.
      {{kMap}, "https://cdn.example.test/.../secret.js", "https://cdn.example.test/.../secret.js",
       "site/vendor/.../secret.js (--map https://cdn.example.test/): refused: a name of dots and blanks only"},
      {{}, "%2e%2e%20/secret.js", "https://shop.example.test/app/..%20/secret.js",
       ".. /secret.js in the page's folder: refused: a name of dots and blanks only"},
      // Local files by their own URL or drive are never read.
      {{kMap}, "file:///" NPZ_REFERENCE_LAYOUT "secret.js", nullptr, "no --map for its URL, and nothing is fetched"},
      {{kMap}, NPZ_REFERENCE_LAYOUT "secret.js", nullptr, "no --map for its URL, and nothing is fetched"},
  };
  for (const auto& c : cases) {
    const std::string shown = cli::Utf8(cli::Wide(c.reference));
    const Resource resource = Resources(c.maps).Read(c.reference);
    EXPECT_FALSE(resource.found) << shown << ": read " << resource.bytes;
    EXPECT_EQ(std::string::npos, resource.bytes.find("secret")) << shown;
    if (c.url) EXPECT_EQ(c.url, resource.url) << shown;
    EXPECT_EQ(c.from, resource.from) << shown;
  }
}

// A name far longer than a path may be is not opened anywhere else.
TEST_F(PageReferencesTest, LongPathsStayInsideTheFolder) {
  const PageResources resources = Resources({kMap});
  for (const size_t length : {300u, 40000u}) {
    const std::string name(length, 'a');
    const std::string reference = "https://cdn.example.test/" + name + "/../../secret.js/" + name;
    const Resource resource = resources.Read(reference);
    EXPECT_FALSE(resource.found) << length;
    EXPECT_EQ(0u, resource.from.find("site/vendor/secret.js/" + name + " (--map https://cdn.example.test/): "))
        << resource.from.substr(0, 200);
  }
}

TEST_F(PageReferencesTest, OrdinaryReferencesKeepWorking) {
  const struct {
    std::vector<const char*> maps;
    const char* reference;
    const char* url;
    const char* from;
    const char* bytes;
  } cases[] = {
      {{}, "scripts/app.js", "https://shop.example.test/app/scripts/app.js",
       "scripts/app.js in the page's folder", "console.log('scripts/app.js');\n"},
      {{}, "./scripts/x/../app.js?v=2#top", "https://shop.example.test/app/scripts/app.js?v=2#top",
       "scripts/app.js in the page's folder", "console.log('scripts/app.js');\n"},
      // A path from the root: the page's folder stands for the site's root.
      {{}, "/scripts/app.js", "https://shop.example.test/scripts/app.js",
       "scripts/app.js in the page's folder", "console.log('scripts/app.js');\n"},
      {{kMap}, "https://cdn.example.test/a%20b.js", "https://cdn.example.test/a%20b.js",
       "site/vendor/a b.js (--map https://cdn.example.test/)", "console.log('a b.js');\n"},
      {{kMap}, "https://cdn.example.test/a b.js", "https://cdn.example.test/a%20b.js",
       "site/vendor/a b.js (--map https://cdn.example.test/)", "console.log('a b.js');\n"},
      {{kMap}, "https://cdn.example.test/caf%C3%A9.js", "https://cdn.example.test/caf%C3%A9.js",
       "site/vendor/caf\xC3\xA9.js (--map https://cdn.example.test/)", "console.log('caf\xC3\xA9.js');\n"},
      {{kMap}, "https://cdn.example.test/caf\xC3\xA9.js", "https://cdn.example.test/caf\xC3\xA9.js",
       "site/vendor/caf\xC3\xA9.js (--map https://cdn.example.test/)", "console.log('caf\xC3\xA9.js');\n"},
      {{kMap}, "HTTPS://CDN.example.test:443/lib/ok.js", "https://cdn.example.test/lib/ok.js",
       "site/vendor/lib/ok.js (--map https://cdn.example.test/)", "console.log('lib/ok.js');\n"},
      {{kMap}, "//cdn.example.test/lib/./x/../ok.js", "https://cdn.example.test/lib/ok.js",
       "site/vendor/lib/ok.js (--map https://cdn.example.test/)", "console.log('lib/ok.js');\n"},
      {{"https://cdn.example.test/lib=site/vendor/lib"}, "https://cdn.example.test/lib/ok.js",
       "https://cdn.example.test/lib/ok.js", "site/vendor/lib/ok.js (--map https://cdn.example.test/lib)",
       "console.log('lib/ok.js');\n"},
      // The longest prefix wins, by whole segments, whatever the order given.
      {{"https://cdn.example.test/=site/vendor/", "https://cdn.example.test/js=site/app/scripts"},
       "https://cdn.example.test/js/app.js", "https://cdn.example.test/js/app.js",
       "site/app/scripts/app.js (--map https://cdn.example.test/js)", "console.log('scripts/app.js');\n"},
      // The site's own URL mapped serves its relative references.
      {{"https://shop.example.test/=site/"}, "scripts/app.js", "https://shop.example.test/app/scripts/app.js",
       "site/app/scripts/app.js (--map https://shop.example.test/)", "console.log('scripts/app.js');\n"},
  };
  for (const auto& c : cases) {
    const Resource resource = Resources(c.maps).Read(c.reference);
    EXPECT_TRUE(resource.found) << c.reference << ": " << resource.from;
    EXPECT_EQ(c.url, resource.url) << c.reference;
    EXPECT_EQ(c.from, resource.from) << c.reference;
    EXPECT_EQ(c.bytes, resource.bytes) << c.reference;
  }
}

// Through the page runner: the refusals are warning lines that say why,
// and no script of them ran.
TEST_F(PageReferencesTest, PageRunSaysWhyEachReferenceWasRefused) {
  PageRunOptions options;
  options.pageFile = NPZ_REFERENCE_LAYOUT "site/app/references.html";
  options.url = "https://shop.example.test/app/references.html";
  options.inProcess = std::getenv("NPZ_PAGE_TESTS_IN_PROCESS") != nullptr;
  options.pluginPath = cli::Utf8(ExecutableDirectory() + L"npzomtri.dll");
  options.timeoutSeconds = 60;
  options.trace = true;
  options.mappings.push_back(Mapping(kMap));
  std::ostringstream out, err;
  EXPECT_EQ(cli::kExitResourceMissing, RunPage(options, out, err)) << err.str();
  std::string lines;
  std::istringstream all(out.str());
  for (std::string line; std::getline(all, line);) {
    if (line.rfind("resource:", 0) == 0 || line.rfind("warning:", 0) == 0 || line.rfind("console", 0) == 0) {
      lines += line + "\n";
    }
  }
  EXPECT_EQ(
      "resource: script scripts/app.js (https://shop.example.test/app/scripts/app.js) from scripts/app.js in the "
      "page's folder\n"
      "console.log: scripts/app.js\n"
      "warning: script ../../secret.js (https://shop.example.test/secret.js) not loaded: " + kOutsidePage + "\n"
      "warning: script https://cdn.example.test/../../secret.js (https://cdn.example.test/secret.js) not loaded: "
      "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound + "\n"
      "warning: script //cdn.example.test/%2e%2e/%2E%2e/secret.js (https://cdn.example.test/secret.js) not loaded: "
      "site/vendor/secret.js (--map https://cdn.example.test/): " + kNotFound + "\n"
      "warning: script https://cdn.example.test/up/secret.js not loaded: site/vendor/up/secret.js "
      "(--map https://cdn.example.test/): refused: outside the mapped folder site/vendor/ (through a link)\n"
      "warning: script link.js (https://shop.example.test/app/link.js) not loaded: link.js in the page's folder: "
      "refused: outside the page's folder (through a link)\n"
      "console.log: secret: undefined\n",
      lines)
      << out.str();
}

}  // namespace
}  // namespace npzhost::page
