// `npzhost sites` without the registry: the walk of `sites check` against
// the plug-in's order of opens, what a name may become, and .reg files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tools/npzhost/sites/reg_file.h"
#include "tools/npzhost/sites/site_check.h"
#include "tools/npzhost/sites/site_name.h"

namespace npz::sites {
namespace {

std::string Place(const AllowListLocation& location) {
  return std::string(location.machine ? "LM" : "CU") + (location.wow64 ? "/wow64" : "");
}

// "name@CU" for every open of a walk, in order.
std::vector<std::string> Opens(const SiteCheck& check) {
  std::vector<std::string> opens;
  for (const CheckedOpen& open : check.opens) opens.push_back(check.Name(open) + "@" + Place(open.location));
  return opens;
}

// The four places of each name, in the plug-in's order.
std::vector<std::string> FourPlacesOf(const std::vector<std::string>& names) {
  std::vector<std::string> opens;
  for (const std::string& name : names) {
    for (const char* place : {"CU", "LM", "CU/wow64", "LM/wow64"}) opens.push_back(name + "@" + place);
  }
  return opens;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + " ";
  return text;
}

TEST(SitesCheckWalk, OpensComeInThePluginsOrder) {
  const struct {
    std::string host;
    std::set<std::string> entries;  // "name@place" that exist
    bool allowed;
    std::vector<std::string> opens;
  } cases[] = {
      // Nothing listed: every level, then "*" once per level on the way back.
      {"a.b.example", {}, false,
       FourPlacesOf({"a.b.example", "b.example", "example", "*", "*", "*"})},
      // A parent domain in the second place ends the walk there.
      {"a.b.example", {"example@LM"}, true, [] {
         auto opens = FourPlacesOf({"a.b.example", "b.example"});
         opens.push_back("example@CU");
         opens.push_back("example@LM");
         return opens;
       }()},
      // "*" is looked for only after every parent domain.
      {"a.b.example", {"*@CU"}, true,
       [] {
         auto opens = FourPlacesOf({"a.b.example", "b.example", "example"});
         opens.push_back("*@CU");
         return opens;
       }()},
      // A trailing dot: "test." and then the empty name, which has no entry;
      // "example.test" and "test" are never looked for.
      {"example.test.", {"test@CU"}, false,
       FourPlacesOf({"example.test.", "test.", "*", "*", "*"})},
      {"", {}, false, FourPlacesOf({"*"})},
      {"*", {}, false, FourPlacesOf({"*"})},
      // Numeric addresses are cut like names.
      {"10.0.0.1", {"1@CU/wow64"}, true,
       [] {
         auto opens = FourPlacesOf({"10.0.0.1", "0.0.1", "0.1"});
         for (const char* place : {"CU", "LM", "CU/wow64"}) opens.push_back(std::string("1@") + place);
         return opens;
       }()},
      // A backslash would reach a subkey: the levels that hold it have no entry.
      {"a\\b.example", {"a\\b.example@CU"}, false,
       FourPlacesOf({"example", "*", "*"})},
      {std::string("a\0b.example", 11), {}, false, FourPlacesOf({"example", "*", "*"})},
      {"a..example", {}, false,
       FourPlacesOf({"a..example", ".example", "example", "*", "*", "*"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("host [" + c.host + "]");
    const SiteCheck check = WalkAllowList(c.host, [&](const AllowListLocation& place,
                                                      const std::string& name) {
      return c.entries.count(name + "@" + Place(place)) > 0;
    });
    EXPECT_EQ(c.allowed, check.allowed);
    EXPECT_EQ(Joined(c.opens), Joined(Opens(check)));
  }
}

TEST(SitesCheckWalk, LevelsWithABackslashOrNulAreNamedAsSkipped) {
  const SiteCheck check = WalkAllowList("x.a\\b.example", [](const AllowListLocation&,
                                                             const std::string&) { return false; });
  std::vector<std::string> levels;
  for (size_t i = 0; i < check.levels.size(); ++i) levels.push_back(check.Level(i));
  EXPECT_EQ("x.a\\b.example a\\b.example example ", Joined(levels));
  EXPECT_EQ(2u, check.skippedLevels);
}

// A level longer than 32,640 bytes would have a key path of more than 32,767
// bytes behind the longer root: it has no entry of its own, and the probe is
// never asked for it (so no such path reaches the registry).
TEST(SitesCheckWalk, LevelsTooLongForTheirKeyPathAreSkipped) {
  const std::string longestLevel = std::string(32632, 'x') + ".example";
  const struct {
    std::string host;
    std::set<std::string> entries;
    bool allowed;
    size_t skipped;
    std::vector<std::string> opens;
  } cases[] = {
      {longestLevel, {}, false, 0, FourPlacesOf({longestLevel, "example", "*", "*"})},
      {"a." + longestLevel, {"example@LM"}, true, 1,
       [&] {
         auto opens = FourPlacesOf({longestLevel});
         opens.push_back("example@CU");
         opens.push_back("example@LM");
         return opens;
       }()},
      {"a.b." + longestLevel, {"*@CU"}, true, 2,
       [&] {
         auto opens = FourPlacesOf({longestLevel, "example"});
         opens.push_back("*@CU");
         return opens;
       }()},
      {"x" + longestLevel, {"*@LM"}, true, 1,
       [] {
         auto opens = FourPlacesOf({"example"});
         opens.push_back("*@CU");
         opens.push_back("*@LM");
         return opens;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("host of " + std::to_string(c.host.size()) + " bytes");
    size_t longestAsked = 0;
    const SiteCheck check = WalkAllowList(c.host, [&](const AllowListLocation& place,
                                                      const std::string& name) {
      longestAsked = std::max(longestAsked, name.size());
      return c.entries.count(name + "@" + Place(place)) > 0;
    });
    EXPECT_EQ(c.allowed, check.allowed);
    EXPECT_EQ(c.skipped, check.skippedLevels);
    EXPECT_GE(32640u, longestAsked);
    EXPECT_EQ(Joined(c.opens), Joined(Opens(check)));
  }
}

// The name that the registry's wrap let in: 50,000 levels of "a." before
// "example", 100,007 bytes. Only its 16,317 levels of at most 32,640 bytes
// are looked for, then "*" once for each of its 50,001 levels.
TEST(SitesCheckWalk, FiftyThousandLevelsAreLookedForOnlyUnderTheBound) {
  std::string host;
  for (int i = 0; i < 50000; ++i) host += "a.";
  host += "example";
  size_t longestAsked = 0;
  const SiteCheck check =
      WalkAllowList(host, [&](const AllowListLocation&, const std::string& name) {
        longestAsked = std::max(longestAsked, name.size());
        return false;
      });
  EXPECT_FALSE(check.allowed);
  EXPECT_EQ(50001u, check.levels.size());
  EXPECT_EQ(33684u, check.skippedLevels);
  EXPECT_EQ(4u * 16317 + 4u * 50001, check.opens.size());
  EXPECT_EQ(32639u, longestAsked);
  ASSERT_FALSE(check.opens.empty());
  EXPECT_EQ(33684u, check.opens.front().level);
  EXPECT_EQ(SiteCheck::kWildcard, check.opens.back().level);
}

TEST(SitesNames, WhatANameBecomes) {
  const struct {
    std::string name;
    std::string entry;       // empty: refused
    std::string message;     // a word of the refusal, note or warning
    std::string suggestion;  // the host name a refusal suggests
  } cases[] = {
      {"shop.example", "shop.example", "", ""},
      {"Shop.Example", "Shop.Example", "", ""},
      {"shop_1-a.example", "shop_1-a.example", "", ""},
      {"*", "*", "allows every site", ""},
      {"com", "com", "single label", ""},
      {"1", "1", "numeric", ""},
      {"0.1", "0.1", "numeric", ""},
      {"*.shop.example", "*.shop.example", "only \"*\" is a wildcard", ""},
      {"shop.example.", "shop.example.", "ends in a dot", ""},
      {"[2001:db8::1]", "[2001:db8::1]", "", ""},
      {"b\xc3\xbc" "cher.example", "xn--bcher-kva.example", "ASCII form", ""},
      {"https://shop.example/", "", "a URL is not a host name", "shop.example"},
      {"http://[::1]:8080/", "", "a URL is not a host name", "[::1]"},
      {"shop.example/path", "", "no path", "shop.example"},
      {"shop.example:8080", "", "no port", "shop.example"},
      {"shop example", "", "spaces", ""},
      {"shop.example\t", "", "spaces", ""},
      {"", "", "empty", ""},
      {"a\\b", "", "backslash", ""},
      {std::string("a\0b", 3), "", "NUL", ""},
      {"caf\xe9.example", "", "UTF-8", ""},
      // Not a host name: nothing a page's host name can be.
      {".", "", "empty label", ""},
      {"..", "", "empty label", ""},
      {"...", "", "empty label", ""},
      {"a..example", "", "empty label", ""},
      {".example", "", "empty label", ""},
      {"example..", "", "empty label", ""},
      {"[shop.example]", "", "'[' or ']'", "shop.example"},
      {"[::1", "", "no port", ""},
      {"shop]", "", "'[' or ']'", "shop"},
      {"shop%2eexample", "", "no '%'", "shop.example"},
      {"shop%2e%2e", "", "no '%'", ""},
      {"[fe80::1%25eth0]", "", "'[' or ']'", ""},
      // Brackets hold a whole IPv6 address, in the form location.hostname
      // gives it (the registry's names ignore case): anything else never
      // matches a page.
      {"[::]", "[::]", "", ""},
      {"[1::]", "[1::]", "", ""},
      {"[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8]", "", ""},
      {"[2001:DB8::1]", "[2001:DB8::1]", "", ""},
      {"[1:2:3]", "", "'[' or ']'", ""},
      {"[1::2::3]", "", "'[' or ']'", ""},
      {"[::::]", "", "'[' or ']'", ""},
      {"[12345::1]", "", "'[' or ']'", ""},
      {"[1:2:3:4:5:6:7:8:9]", "", "'[' or ']'", ""},
      {"[1:2:3:4::5:6:7:8]", "", "'[' or ']'", ""},
      {"[1:2:3:4:5:6:7:]", "", "'[' or ']'", ""},
      {"[::1.2.3]", "", "'[' or ']'", ""},
      {"[::1.2.3.256]", "", "'[' or ']'", ""},
      {"[::01.2.3.4]", "", "'[' or ']'", ""},
      {"[1:2:3:4:5:6:7:1.2.3.4]", "", "'[' or ']'", ""},
      {"[0:0:0:0:0:0:0:1]", "", "as [::1]", "[::1]"},
      {"[2001:0db8:0:0::0001]", "", "as [2001:db8::1]", "[2001:db8::1]"},
      {"[1:0:0:2:0:0:0:3]", "", "as [1:0:0:2::3]", "[1:0:0:2::3]"},
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]", "", ""},
      {"[1::2:3:4:5:6:7]", "", "as [1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},
      {"[::ffff:1.2.3.4]", "", "as [::ffff:102:304]", "[::ffff:102:304]"},
      {"shop!.example", "", "not '!'", ""},
      {"sh\"op.example", "", "not '\"'", ""},
      {std::string(256, 'a'), "", "longer than 255 characters", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name [" + c.name + "]");
    const SiteNameVerdict verdict = CheckSiteName(c.name);
    EXPECT_EQ(c.entry, verdict.entry);
    EXPECT_EQ(c.entry.empty(), !verdict.refusal.empty()) << verdict.refusal;
    EXPECT_EQ(c.suggestion, verdict.suggestion) << verdict.refusal;
    std::string said = verdict.refusal;
    for (const std::string& line : verdict.notes) said += " | " + line;
    for (const std::string& line : verdict.warnings) said += " | " + line;
    if (c.message.empty()) {
      EXPECT_EQ("", said);
    } else {
      EXPECT_NE(std::string::npos, said.find(c.message)) << said;
    }
  }
  EXPECT_EQ(std::string(255, 'a'), CheckSiteName(std::string(255, 'a')).entry);
}

// An entry another tool wrote must stay removable: only what no key can be
// called, and what plainly meant another name, is refused.
TEST(SitesNames, RemoveTakesAnyKeyName) {
  const struct {
    std::string name;
    std::string entry;  // empty: refused
    std::string suggestion;
  } cases[] = {
      {"shop.example", "shop.example", ""},
      {"..", "..", ""},
      {"a b", "a b", ""},
      {"[x]", "[x]", ""},
      {"b\xc3\xbc" "cher.example", "xn--bcher-kva.example", ""},
      {"https://shop.example/", "", "shop.example"},
      {"shop.example:80", "", "shop.example"},
      {"", "", ""},
      {"a\\b", "", ""},
      {std::string(256, 'a'), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name [" + c.name + "]");
    const SiteNameVerdict verdict = CheckNameToRemove(c.name);
    EXPECT_EQ(c.entry, verdict.entry) << verdict.refusal;
    EXPECT_EQ(c.entry.empty(), !verdict.refusal.empty()) << verdict.refusal;
    EXPECT_EQ(c.suggestion, verdict.suggestion);
  }
}

const char kRoot[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains";

std::string Utf16File(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

TEST(SitesRegFile, ExportIsReadBackAsTheSameEntries) {
  const std::vector<RegFileEntry> entries = {
      {{false, false}, "shop.example", false, 0},
      {{true, false}, "*", false, 0},
      {{false, true}, "old.example", false, 0},
  };
  for (bool twoViews : {false, true}) {
    SCOPED_TRACE(twoViews ? "two views" : "one view");
    const ParsedRegFile parsed = ParseRegFile(WriteRegFile(entries, twoViews));
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].why;
    ASSERT_EQ(entries.size(), parsed.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, parsed.entries[i].name);
      EXPECT_EQ(entries[i].location.machine, parsed.entries[i].location.machine);
      // With two views an HKLM entry goes below Wow6432Node: where a 64-bit
      // regedit reaches the 32-bit view.
      const bool wow64 = entries[i].location.wow64 || (twoViews && entries[i].location.machine);
      EXPECT_EQ(wow64, parsed.entries[i].location.wow64) << entries[i].name;
    }
  }
}

TEST(SitesRegFile, CommonFormsAreRead) {
  const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kRoot;
  const struct {
    const char* form;
    std::string bytes;
  } files[] = {
      {"REGEDIT4, values and comments",
       "REGEDIT4\r\n\r\n; allowed\r\n[" + key + "]\r\n\r\n[" + key + "\\a.example]\r\n@=\"\"\r\n"
       "\"Flags\"=hex:01,\\\r\n  02\r\n\r\n[-" + key + "\\b.example]\r\n"},
      {"Version 5.00 in UTF-16",
       Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[" + key + "\\a.example]\r\n\r\n[-" +
                 key + "\\b.example]\r\n")},
      {"Version 5.00 in UTF-8 with a byte-order mark, LF lines, another case",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[hkey_local_machine\\SOFTWARE\\" +
           std::string(kRoot).substr(9) + "\\a.example]\n[-" + key + "\\b.example]\n"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.form);
    const ParsedRegFile parsed = ParseRegFile(file.bytes);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].why;
    ASSERT_EQ(2u, parsed.entries.size());
    EXPECT_EQ("a.example", parsed.entries[0].name);
    EXPECT_FALSE(parsed.entries[0].remove);
    EXPECT_TRUE(parsed.entries[0].location.machine);
    EXPECT_EQ("b.example", parsed.entries[1].name);
    EXPECT_TRUE(parsed.entries[1].remove);
  }
}

TEST(SitesRegFile, AnythingOutsideTheAllowListsRefusesTheWholeFile) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n";
  const std::string entry = std::string("[HKEY_CURRENT_USER\\") + kRoot + "\\a.example]\r\n";
  const struct {
    std::string bytes;
    int line;
    const char* error;
  } files[] = {
      {"", 0, "empty"},
      {"[HKEY_CURRENT_USER\\Software\\x]\r\n", 1, "not a registry file"},
      {header + entry + "[HKEY_CURRENT_USER\\Software\\MozillaPlugins]\r\n", 3, "not an entry"},
      {header + entry + "[HKEY_CLASSES_ROOT\\" + kRoot + "\\a.example]\r\n", 3, "not an entry"},
      {header + "[HKEY_CURRENT_USER\\" + kRoot + "\\a.example\\sub]\r\n", 2, "not an entry"},
      {header + "[HKEY_CURRENT_USER\\" + kRoot + "x\\a.example]\r\n", 2, "not an entry"},
      {header + "[HKEY_CURRENT_USER\\" + kRoot + "\\a.example\r\n", 2, "a key line"},
      {header + "del a.example\r\n", 2, "neither"},
      // Deleting a whole list is never what an import of entries does.
      {header + entry + "[-HKEY_CURRENT_USER\\" + kRoot + "]\r\n", 3,
       "would delete the whole allow list"},
      {header + "[-HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\" + std::string(kRoot).substr(9) +
           "]\r\n" + entry, 2, "would delete the whole allow list"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.bytes);
    const ParsedRegFile parsed = ParseRegFile(file.bytes);
    ASSERT_EQ(1u, parsed.errors.size());
    EXPECT_NE(std::string::npos, parsed.errors[0].why.find(file.error)) << parsed.errors[0].why;
    EXPECT_EQ(file.line, parsed.errors[0].line) << parsed.errors[0].why;
  }
  // The root itself, as regedit writes it before its subkeys, is passed over.
  const ParsedRegFile rooted =
      ParseRegFile(header + "[HKEY_CURRENT_USER\\" + kRoot + "]\r\n" + entry);
  EXPECT_TRUE(rooted.errors.empty());
  EXPECT_EQ(1u, rooted.entries.size());
}

// One pass names every refused line, so that a file is fixed in one go.
TEST(SitesRegFile, EveryRefusedLineIsNamed) {
  const std::string entry = std::string("[HKEY_CURRENT_USER\\") + kRoot + "\\a.example]\r\n";
  const ParsedRegFile parsed = ParseRegFile(
      "Windows Registry Editor Version 5.00\r\n" + entry +
      "[HKEY_CURRENT_USER\\Software\\x]\r\n"  // line 3
      "del b.example\r\n" +                        // line 4
      entry +
      "[-HKEY_CURRENT_USER\\" + kRoot + "]\r\n"  // line 6
      "[HKEY_CURRENT_USER\\" + kRoot + "\\c.example\r\n");  // line 7
  std::string lines;
  for (const RegFileError& error : parsed.errors) lines += std::to_string(error.line) + " ";
  EXPECT_EQ("3 4 6 7 ", lines);
  EXPECT_EQ(2u, parsed.entries.size());
}

}  // namespace
}  // namespace npz::sites
