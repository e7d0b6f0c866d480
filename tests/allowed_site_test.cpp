// The allowed-site check as page script meets it: an embedded plug-in whose
// page has a given host name calls "ciraw"; the companion control is reached
// exactly when the site is on the registry allow list, and every registry open
// the walk makes is compared, in order, with the places the walk must visit.
#include <windows.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/printing.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

constexpr REGSAM kKeyRead = 0x20019;

// A place the walk may open: a hive, one of the two roots and a key name.
struct Place {
  HKEY hive;
  const char* root;
  std::string name;
};

// The four places of a name, in the order they are tried.
std::vector<Place> FourPlaces(const std::string& name) {
  return {{HKEY_CURRENT_USER, kAllowListRoot, name},
          {HKEY_LOCAL_MACHINE, kAllowListRoot, name},
          {HKEY_CURRENT_USER, kAllowListRootWow64, name},
          {HKEY_LOCAL_MACHINE, kAllowListRootWow64, name}};
}

// The first `count` of them: the walk ends at the place that answers.
std::vector<Place> FirstPlaces(const std::string& name, size_t count) {
  std::vector<Place> places = FourPlaces(name);
  places.resize(count);
  return places;
}

// The places of every named level in turn, then "*" once per wildcard test.
std::vector<Place> Walk(const std::vector<std::string>& levelsWithEntries, int wildcardTests) {
  std::vector<Place> places;
  for (const std::string& level : levelsWithEntries) {
    for (const Place& place : FourPlaces(level)) places.push_back(place);
  }
  for (int i = 0; i < wildcardTests; ++i) {
    for (const Place& place : FourPlaces("*")) places.push_back(place);
  }
  return places;
}

std::vector<Place> operator+(std::vector<Place> left, const std::vector<Place>& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// Host names and key names with their NULs, backslashes and controls visible.
const char* ShortHive(HKEY hive) {
  if (hive == HKEY_CURRENT_USER) return "HKCU";
  if (hive == HKEY_LOCAL_MACHINE) return "HKLM";
  return HiveName(hive);
}

// The root label of a key path ("" for neither root) and the name after it.
const char* RootLabel(const std::string& path) {
  if (path.rfind(kAllowListRootWow64, 0) == 0) return "<Wow64Root>";
  if (path.rfind(kAllowListRoot, 0) == 0) return "<Root>";
  return "";
}

std::string EntryName(const std::string& path) {
  if (path.rfind(kAllowListRootWow64, 0) == 0) return path.substr(strlen(kAllowListRootWow64));
  if (path.rfind(kAllowListRoot, 0) == 0) return path.substr(strlen(kAllowListRoot));
  return path;
}

// One line per open, the root shortened to a label so that sequences stay readable.
std::string PlaceLine(HKEY hive, const std::string& path) {
  return std::string(ShortHive(hive)) + " " + RootLabel(path) + QuotedBytes(EntryName(path)) + "\n";
}

std::string Describe(const std::vector<Place>& places) {
  std::string text;
  for (const Place& place : places) text += PlaceLine(place.hive, place.root + place.name);
  return text;
}

std::string Describe(const std::vector<RegistryOpen>& opens) {
  std::string text;
  for (const RegistryOpen& open : opens) text += PlaceLine(open.hive, open.path);
  return text;
}

// What one "ciraw" call did.
struct Outcome {
  bool answered = false;  // invoke's answer to the host
  int controlCalls = 0;   // Ciraw calls that reached the control
  std::string result;     // described result variant
  std::vector<RegistryOpen> opens;
  uint32_t closes = 0;
  size_t keysLeftOpen = 0;
};

class AllowedSiteTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A list left behind by another program would change every walk.
    for (const Place& place : FourPlaces("")) {
      EXPECT_EQ("", SubkeysOf(place.hive, place.root))
          << "allow list not empty at start: " << ShortHive(place.hive) << " " << place.root;
    }
  }

  static std::string SubkeysOf(HKEY hive, const char* root) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, root, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    std::string names;
    char name[512];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names += QuotedBytes(std::string(name, length)) + " ";
    }
    RegCloseKey(key);
    return names;
  }

  // Calls "ciraw" on the plug-in from a page with this host name; only the
  // call itself is logged (the object and its control exist before).
  Outcome CallCiraw(EmbeddedPlugin& plugin, const std::string& hostname) {
    page().SetHostname(hostname);
    plugin.Object();
    probe().ClearLogs();
    const int cirawBefore = controlCounts().ciraw;
    Outcome outcome;
    {
      ScriptValue result;
      outcome.answered = plugin.Invoke("ciraw", &result);
      outcome.result = DescribeVariant(result.Get());
      if (outcome.answered) {
        EXPECT_EQ("ciraw-result", result.Bytes()) << "host " << QuotedBytes(hostname);
      } else {
        EXPECT_TRUE(result.Untouched())
            << "refused call wrote " << outcome.result << ", host " << QuotedBytes(hostname);
      }
    }
    outcome.controlCalls = controlCounts().ciraw - cirawBefore;
    outcome.opens = probe().Opens();
    outcome.closes = probe().Closes();
    outcome.keysLeftOpen = probe().KeysLeftOpen();
    return outcome;
  }

  Outcome CallCirawOnNewPage(const std::string& hostname) {
    EmbeddedPlugin plugin;
    return CallCiraw(plugin, hostname);
  }

  // The answer, the control calls and every open in order; each open made
  // for reading with no options, each successful one closed at once.
  static void ExpectWalk(const std::string& hostname, const Outcome& outcome, bool allowed,
                         const std::vector<Place>& expected) {
    const std::string host = "host " + QuotedBytes(hostname);
    EXPECT_EQ(allowed, outcome.answered) << host << ", result " << outcome.result;
    EXPECT_EQ(allowed ? 1 : 0, outcome.controlCalls) << host;
    EXPECT_EQ(Describe(expected), Describe(outcome.opens)) << host;
    uint32_t successes = 0;
    for (size_t i = 0; i < outcome.opens.size(); ++i) {
      const RegistryOpen& open = outcome.opens[i];
      EXPECT_EQ(0u, open.options) << host << ", open " << i << ": " << open.path;
      EXPECT_EQ(kKeyRead, open.access) << host << ", open " << i << ": " << open.path;
      if (open.result == ERROR_SUCCESS) ++successes;
    }
    // The first success ends the walk: it is the last open, and the only one.
    EXPECT_EQ(allowed ? 1u : 0u, successes) << host;
    if (allowed && !outcome.opens.empty()) {
      EXPECT_EQ(ERROR_SUCCESS, outcome.opens.back().result) << host << ", last open";
    }
    EXPECT_EQ(successes, outcome.closes) << host << ": closes";
    EXPECT_EQ(0u, outcome.keysLeftOpen) << host << ": keys left open";
  }
};

struct Entry {
  HKEY hive;
  const char* root;
  std::string name;
};

struct WorkedExample {
  const char* label;
  std::string hostname;
  std::vector<Entry> entries;
  bool allowed;
  size_t openCount;
  std::vector<Place> expected;
};

TEST_F(AllowedSiteTest, WorkedExamplesOpenExactlyTheirPlaces) {
  const WorkedExample examples[] = {
      {"parent domain in HKLM", "a.b.example", {{HKEY_LOCAL_MACHINE, kAllowListRoot, "example"}},
       true, 10, Walk({"a.b.example", "b.example"}, 0) + FirstPlaces("example", 2)},
      {"wildcard in HKCU", "a.b.example", {{HKEY_CURRENT_USER, kAllowListRoot, "*"}}, true, 13,
       Walk({"a.b.example", "b.example", "example"}, 0) + FirstPlaces("*", 1)},
      {"nothing listed", "a.b.example", {}, false, 24,
       Walk({"a.b.example", "b.example", "example"}, 3)},
      {"empty name", "", {}, false, 4, Walk({}, 1)},
      {"the wildcard itself", "*", {}, false, 4, Walk({"*"}, 0)},
      {"trailing dot", "example.test.", {}, false, 20, Walk({"example.test.", "test."}, 3)},
  };
  for (const WorkedExample& example : examples) {
    SCOPED_TRACE(example.label);
    for (const Entry& entry : example.entries) AddAllowEntry(entry.hive, entry.root, entry.name);
    Outcome outcome = CallCirawOnNewPage(example.hostname);
    EXPECT_EQ(example.openCount, outcome.opens.size()) << "host " << QuotedBytes(example.hostname);
    ExpectWalk(example.hostname, outcome, example.allowed, example.expected);
    for (const Entry& entry : example.entries) {
      RegDeleteKeyA(entry.hive, (std::string(entry.root) + entry.name).c_str());
    }
  }
}

TEST_F(AllowedSiteTest, EntryInEachPlaceAllowsAndEndsTheTest) {
  const std::string name = "shop.example";
  for (size_t index = 0; index < 4; ++index) {
    const Place place = FourPlaces(name)[index];
    SCOPED_TRACE(PlaceLine(place.hive, place.root + name));
    // For a 32-bit process under Wine the two roots are one key in either
    // hive (see below): the last two places answer on their own only when
    // made to.
    const bool realKey = index < 2;
    const std::string path = place.root + name;
    if (realKey) {
      AddAllowEntry(place.hive, place.root, name);
    } else {
      probe().openOverride = [&](HKEY hive, const std::string& opened) -> std::optional<LONG> {
        if (hive == place.hive && opened == path) return ERROR_SUCCESS;
        return std::nullopt;
      };
    }
    ExpectWalk(name, CallCirawOnNewPage(name), true, FirstPlaces(name, index + 1));
    probe().openOverride = nullptr;
    if (realKey) RegDeleteKeyA(place.hive, path.c_str());
  }
}

constexpr bool k64BitProcess = sizeof(void*) == 8;

// The registry view the tests run in. A 32-bit process in a 64-bit prefix
// sees HKLM\Software redirected to Software\Wow6432Node, and under Wine
// HKCU\Software too as soon as HKCU\Software\Wow6432Node exists, which
// writing the entry brings about (on Windows that key is an ordinary one, and
// the entry would be found at the third place). So for the 32-bit plug-in an
// entry written by way of the explicit Wow6432Node path is found at the first
// place of its hive; the fixture takes the redirecting key away again. A
// 64-bit process is not redirected: the 64-bit plug-in finds the entry at its
// own place, the third or the fourth.
TEST_F(AllowedSiteTest, Wow64PathEntryIsSeenThroughTheRedirectedRoot) {
  const std::string name = "shop.example";
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    SCOPED_TRACE(ShortHive(hive));
    AddAllowEntry(hive, kAllowListRootWow64, name);
    const size_t foundAt = (hive == HKEY_CURRENT_USER ? 1 : 2) + (k64BitProcess ? 2 : 0);
    ExpectWalk(name, CallCirawOnNewPage(name), true, FirstPlaces(name, foundAt));
    RegDeleteKeyA(hive, (std::string(kAllowListRootWow64) + name).c_str());
  }
}

// An entry below the first root of HKEY_LOCAL_MACHINE, written in one view
// on purpose: the 32-bit view (where `sites add --machine` writes) is found
// by both plug-ins, at the second place by the 32-bit one and at the fourth
// (its Wow6432Node root) by the 64-bit one; the 64-bit view is found by the
// 64-bit plug-in alone, at the second place.
TEST_F(AllowedSiteTest, MachineEntryOfEachViewIsFoundWhereTheDllsArchitectureReachesIt) {
  const std::string name = "shop.example";
  const struct {
    const char* view;
    REGSAM flag;
    size_t foundAt;  // 0: not found
  } cases[] = {
      {"32-bit view", KEY_WOW64_32KEY, k64BitProcess ? 4u : 2u},
      {"64-bit view", KEY_WOW64_64KEY, k64BitProcess ? 2u : 0u},
  };
  const std::string path = std::string(kAllowListRoot) + name;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | c.flag, nullptr, &key, nullptr))
        << "HKLM " << path << " in the " << c.view;
    RegCloseKey(key);
    Outcome outcome = CallCirawOnNewPage(name);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), c.flag, 0));
    if (c.foundAt) {
      ExpectWalk(name, outcome, true, FirstPlaces(name, c.foundAt));
    } else {
      ExpectWalk(name, outcome, false, Walk({name, "example"}, 2));
    }
  }
}

TEST_F(AllowedSiteTest, KeyThatCannotBeOpenedSendsTheTestToTheNextPlace) {
  const std::string name = "shop.example";
  // The entry exists in every place; the first `denied` places refuse access.
  for (const Place& place : FourPlaces(name)) AddAllowEntry(place.hive, place.root, name);
  for (size_t denied = 1; denied < 4; ++denied) {
    SCOPED_TRACE(std::to_string(denied) + " places denied");
    std::vector<Place> deniedPlaces = FirstPlaces(name, denied);
    probe().openOverride = [&](HKEY hive, const std::string& path) -> std::optional<LONG> {
      for (const Place& place : deniedPlaces) {
        if (hive == place.hive && path == place.root + place.name) return ERROR_ACCESS_DENIED;
      }
      return std::nullopt;
    };
    Outcome outcome = CallCirawOnNewPage(name);
    probe().openOverride = nullptr;
    ExpectWalk(name, outcome, true, FirstPlaces(name, denied + 1));
    for (size_t i = 0; i < denied && i < outcome.opens.size(); ++i) {
      EXPECT_EQ(ERROR_ACCESS_DENIED, outcome.opens[i].result) << "open " << i;
    }
  }
}

TEST_F(AllowedSiteTest, AccessDeniedEverywhereIsRefusedAfterTheWholeWalk) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "shop.example");
  AddAllowEntry(HKEY_LOCAL_MACHINE, kAllowListRoot, "*");
  probe().openOverride = [](HKEY, const std::string&) -> std::optional<LONG> {
    return ERROR_ACCESS_DENIED;
  };
  Outcome outcome = CallCirawOnNewPage("shop.example");
  ExpectWalk("shop.example", outcome, false, Walk({"shop.example", "example"}, 2));
  for (size_t i = 0; i < outcome.opens.size(); ++i) {
    EXPECT_EQ(ERROR_ACCESS_DENIED, outcome.opens[i].result) << "open " << i;
  }
}

TEST_F(AllowedSiteTest, RegistryMatchesNamesWithoutRegardToCase) {
  struct {
    const char* entry;
    const char* hostname;
  } cases[] = {{"Shop.Example", "shop.example"}, {"shop.example", "SHOP.EXAMPLE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("entry ") + c.entry);
    AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, c.entry);
    // The host's own bytes are opened, not folded to the entry's case.
    ExpectWalk(c.hostname, CallCirawOnNewPage(c.hostname), true, FirstPlaces(c.hostname, 1));
    RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kAllowListRoot) + c.entry).c_str());
  }
}

TEST_F(AllowedSiteTest, EmptyKeyAllowsLikeKeyWithValuesAndSubkeys) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "empty.example");
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "full.example");
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "full.example\\sub");
  HKEY key = nullptr;
  const std::string full = std::string(kAllowListRoot) + "full.example";
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, KEY_SET_VALUE, &key));
  const DWORD zero = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, nullptr, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>("no"), 3));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Allowed", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&zero), sizeof zero));
  RegCloseKey(key);

  for (const char* name : {"empty.example", "full.example"}) {
    ExpectWalk(name, CallCirawOnNewPage(name), true, FirstPlaces(name, 1));
  }
}

TEST_F(AllowedSiteTest, AsteriskDotKeyIsALiteralName) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "*.example");
  ExpectWalk("shop.example", CallCirawOnNewPage("shop.example"), false,
             Walk({"shop.example", "example"}, 2));
  // Only a page whose host name is those very bytes is allowed by it.
  ExpectWalk("*.example", CallCirawOnNewPage("*.example"), true, FirstPlaces("*.example", 1));
}

struct LevelCase {
  std::string hostname;
  std::vector<std::string> levelsWithEntries;  // in the order they are tested
  int wildcardTests;
};

TEST_F(AllowedSiteTest, UnlistedNamesWalkEveryLevelThenTheWildcard) {
  const LevelCase cases[] = {
      {".example", {".example", "example"}, 2},
      {"a..example", {"a..example", ".example", "example"}, 3},
      {"example.test.", {"example.test.", "test."}, 3},
      {".", {"."}, 2},
      {"...", {"...", "..", "."}, 4},
      {"192.168.0.1", {"192.168.0.1", "168.0.1", "0.1", "1"}, 4},
      {"a.*", {"a.*", "*"}, 1},
      {"", {}, 1},
      {"*", {"*"}, 0},
  };
  for (const LevelCase& c : cases) {
    ExpectWalk(c.hostname, CallCirawOnNewPage(c.hostname), false,
               Walk(c.levelsWithEntries, c.wildcardTests));
  }
}

TEST_F(AllowedSiteTest, TrailingDotNeverReachesTheNameWithoutIt) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "test");
  ExpectWalk("example.test.", CallCirawOnNewPage("example.test."), false,
             Walk({"example.test.", "test."}, 3));
  AddAllowEntry(HKEY_LOCAL_MACHINE, kAllowListRoot, "test.");
  ExpectWalk("example.test.", CallCirawOnNewPage("example.test."), true,
             Walk({"example.test."}, 0) + FirstPlaces("test.", 2));
}

TEST_F(AllowedSiteTest, NameOfOnlyDotsReachesTheWildcard) {
  AddAllowEntry(HKEY_LOCAL_MACHINE, kAllowListRoot, "*");
  ExpectWalk("...", CallCirawOnNewPage("..."), true,
             Walk({"...", "..", "."}, 0) + FirstPlaces("*", 2));
}

TEST_F(AllowedSiteTest, NumericAddressIsWalkedLikeAnyName) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "0.1");
  ExpectWalk("192.168.0.1", CallCirawOnNewPage("192.168.0.1"), true,
             Walk({"192.168.0.1", "168.0.1"}, 0) + FirstPlaces("0.1", 1));
}

TEST_F(AllowedSiteTest, EmptyOrUnreadableHostNameIsAllowedOnlyByTheWildcard) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "test");
  struct {
    const char* label;
    std::string hostname;
    PageSwitches switches;
  } pages[] = {
      {"empty host name", "", PageSwitches{}},
      {"hostname read fails", "example.test", [] {
         PageSwitches s;
         s.hostnameReadFails = true;
         return s;
       }()},
      {"hostname not a string", "example.test", [] {
         PageSwitches s;
         s.hostname = HostnameAnswer::Int32;
         return s;
       }()},
      {"no window object", "example.test", [] {
         PageSwitches s;
         s.windowError = NPERR_GENERIC_ERROR;
         return s;
       }()},
  };
  for (bool wildcard : {false, true}) {
    if (wildcard) AddAllowEntry(HKEY_LOCAL_MACHINE, kAllowListRoot, "*");
    for (const auto& p : pages) {
      SCOPED_TRACE(std::string(p.label) + (wildcard ? ", with \"*\"" : ", without \"*\""));
      page().Switches() = p.switches;
      ExpectWalk(p.hostname, CallCirawOnNewPage(p.hostname), wildcard,
                 wildcard ? FirstPlaces("*", 2) : Walk({}, 1));
    }
  }
}

TEST_F(AllowedSiteTest, AddedOrRemovedEntryCountsFromTheNextCall) {
  const std::string name = "shop.example";
  const std::vector<Place> refused = Walk({name, "example"}, 2);
  EmbeddedPlugin plugin;
  ExpectWalk(name, CallCiraw(plugin, name), false, refused);
  AddAllowEntry(HKEY_LOCAL_MACHINE, kAllowListRoot, name);
  ExpectWalk(name, CallCiraw(plugin, name), true, FirstPlaces(name, 2));
  ASSERT_EQ(ERROR_SUCCESS,
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kAllowListRoot) + name).c_str()));
  ExpectWalk(name, CallCiraw(plugin, name), false, refused);
}

// A level holding a NUL or a backslash has no entry of its own, like the
// empty name: it opens nothing, and its parents and the wildcard follow.
struct UnsafeLevelCase {
  std::string hostname;
  const char* entry;
  bool allowed;
  std::vector<Place> expected;
};

TEST_F(AllowedSiteTest, LevelWithNulOrBackslashHasNoEntryOfItsOwn) {
  const std::string nulHost("bank.example\0.evil.test", 23);
  const UnsafeLevelCase cases[] = {
      {nulHost, "bank.example", false, Walk({"evil.test", "test"}, 4)},
      {nulHost, "evil.test", true, FirstPlaces("evil.test", 1)},
      {std::string("\0", 1), "*", true, FirstPlaces("*", 1)},
      {std::string("a\0b", 3), "a", false, Walk({}, 1)},
      {std::string("shop\0", 5), "shop", false, Walk({}, 1)},
      {"bank.example\\evil", "bank.example\\evil", false, Walk({}, 2)},
      {"bank.example\\evil", "example\\evil", false, Walk({}, 2)},
      {"x\\y.bank.example", "bank.example", true, FirstPlaces("bank.example", 1)},
      {"evil\\.test", "test", true, FirstPlaces("test", 1)},
  };
  for (const UnsafeLevelCase& c : cases) {
    SCOPED_TRACE(std::string("entry ") + QuotedBytes(c.entry));
    // A backslash in an entry's name makes a subkey below its first part.
    std::string created;
    for (const char* at = c.entry; *at; ++at) {
      if (*at == '\\') {
        AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, created);
      }
      created += *at;
    }
    AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, c.entry);
    Outcome outcome = CallCirawOnNewPage(c.hostname);
    ExpectWalk(c.hostname, outcome, c.allowed, c.expected);
    for (const RegistryOpen& open : outcome.opens) {
      EXPECT_EQ(std::string::npos, EntryName(open.path).find('\\'))
          << "opened below an entry: " << PlaceLine(open.hive, open.path);
    }
    // Deepest first, as the keys were made.
    const size_t rootLength = std::string(kAllowListRoot).size();
    std::string path = std::string(kAllowListRoot) + c.entry;
    for (;;) {
      RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
      size_t cut = path.rfind('\\');
      if (cut < rootLength) break;
      path.resize(cut);
    }
  }
}

// The registry counts a key path in 16 bits; under Wine a path 65,536 bytes
// longer than a root wrapped round to the root itself, which exists as soon
// as the list has any entry: every such page was allowed. A level whose key
// path with the longer root would exceed 32,767 bytes has no entry of its
// own, whichever place holds the list.
struct OverlongCase {
  const char* label;
  std::string hostname;
  const char* entry;  // listed besides the other site's; nullptr for none
  bool allowed;
  std::vector<Place> expected;
};

TEST_F(AllowedSiteTest, LevelWithKeyPathOverTheBoundHasNoEntryOfItsOwn) {
  const size_t longRoot = strlen(kAllowListRootWow64);
  const size_t shortRoot = strlen(kAllowListRoot);
  const std::string wrapsToTheRoot(65536, 'w');  // root + 65,536 bytes, for either root
  const std::string longestOpened(32767 - longRoot, 'w');
  const std::string parentBelow = "shop.example";
  const std::string wrapsAbove =
      std::string(65536 - 1 - parentBelow.size(), 'w') + "." + parentBelow;
  const OverlongCase cases[] = {
      {"65,536 bytes past each root", wrapsToTheRoot, nullptr, false, Walk({}, 1)},
      {"65,535 bytes past the shorter root (the root less its backslash)",
       std::string(65535, 'w'), nullptr, false, Walk({}, 1)},
      {"65,536 bytes past each root, \"*\" listed", wrapsToTheRoot, "*", true, FirstPlaces("*", 1)},
      {"65,536 bytes past each root, a parent below the bound listed", wrapsAbove, "example",
       true, Walk({parentBelow}, 0) + FirstPlaces("example", 1)},
      {"65,536 bytes past each root, no parent listed", wrapsAbove, nullptr, false,
       Walk({parentBelow, "example"}, 3)},
      {"32,767 bytes of key path with the longer root", longestOpened, nullptr, false,
       Walk({longestOpened}, 1)},
      {"32,768 bytes of key path with the longer root", longestOpened + "w", nullptr, false,
       Walk({}, 1)},
      {"32,767 bytes of key path with the shorter root", std::string(32767 - shortRoot, 'w'),
       nullptr, false, Walk({}, 1)},
      {"32,768 bytes of key path with the shorter root, a parent listed",
       std::string(32768 - shortRoot - 1 - parentBelow.size(), 'w') + "." + parentBelow,
       "shop.example", true, FirstPlaces(parentBelow, 1)},
  };
  // The other site's entry, in each place a list can be written to, makes the roots exist.
  const Entry otherSites[] = {{HKEY_CURRENT_USER, kAllowListRoot, "other.example"},
                              {HKEY_LOCAL_MACHINE, kAllowListRoot, "other.example"},
                              {HKEY_CURRENT_USER, kAllowListRootWow64, "other.example"},
                              {HKEY_LOCAL_MACHINE, kAllowListRootWow64, "other.example"}};
  for (const Entry& other : otherSites) {
    AddAllowEntry(other.hive, other.root, other.name);
    for (const OverlongCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", the other site in " + ShortHive(other.hive) + " " +
                   RootLabel(other.root));
      if (c.entry) AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, c.entry);
      Outcome outcome = CallCirawOnNewPage(c.hostname);
      ExpectWalk(c.hostname, outcome, c.allowed, c.expected);
      for (const RegistryOpen& open : outcome.opens) {
        EXPECT_GE(32767u, open.path.size())
            << "over the bound: " << PlaceLine(open.hive, open.path);
      }
      if (c.entry) {
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kAllowListRoot) + c.entry).c_str());
      }
    }
    RegDeleteKeyA(other.hive, (std::string(other.root) + other.name).c_str());
  }
}

TEST_F(AllowedSiteTest, OutOfMemoryForTheKeyPathRefusesWithoutOpening) {
  // Long enough that neither the copy of the name nor its key path fits in
  // the module's inline buffers: both come from its heap. Allowed through
  // its parent, since no key name can be this long.
  const std::string entry = "shop.example";
  const std::string name = std::string(250, 'w') + "." + entry;
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, entry);
  struct {
    const char* label;
    uint32_t failNth;
    uint32_t failAlways;
  } faultCases[] = {
      {"host name copy (first module-heap allocation)", 1, 0},
      {"key path buffer (second module-heap allocation)", 2, 0},
      {"every module-heap allocation", 0, static_cast<uint32_t>(AllocationPath::ModuleHeap)},
  };
  EmbeddedPlugin plugin;
  for (const auto& f : faultCases) {
    SCOPED_TRACE(f.label);
    page().SetHostname(name);
    plugin.Object();
    probe().ClearLogs();
    const uint32_t allocationsBefore = probe().HeapAllocations();
    faults().FailNth(f.failNth);
    faults().FailAlways(f.failAlways);
    const int cirawBefore = controlCounts().ciraw;
    ScriptValue result;
    EXPECT_FALSE(plugin.Invoke("ciraw", &result)) << DescribeVariant(result.Get());
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
    const uint32_t injected = faults().Injected();
    faults().Clear();
    EXPECT_LE(1u, injected) << "no allocation was failed";
    EXPECT_EQ(cirawBefore, controlCounts().ciraw) << "control reached";
    EXPECT_EQ("", Describe(probe().Opens())) << "opens despite out of memory";
    EXPECT_EQ(0u, probe().Closes());
    EXPECT_EQ(0u, probe().KeysLeftOpen());
    if (f.failNth == 2) {
      // The host name was copied, so the failure fell on the site check.
      EXPECT_EQ(allocationsBefore + 1, probe().HeapAllocations()) << "module-heap allocations";
    }
    // Memory back: the same plug-in, the same page, allowed again.
    ExpectWalk(name, CallCiraw(plugin, name), true, FourPlaces(name) + FirstPlaces(entry, 1));
  }
}

// A walk too long to keep its paths: each open is compared with its place as
// it is made. The levels with an entry of their own are given by where they
// start in the host name; "*" follows once per wildcard test.
struct LongWalk {
  std::string hostname;
  std::vector<size_t> levelStarts;
  uint64_t wildcardTests = 0;

  bool started = false;
  bool answered = true;
  int controlCalls = -1;
  std::vector<RegistryOpen> opens;  // paths not kept: see pathMismatch
  uint32_t closes = 0;
  size_t keysLeftOpen = 1;
  uint64_t pathsSeen = 0;
  std::string pathMismatch;  // the first open that was not the expected place

  uint64_t ExpectedOpens() const { return 4ull * (levelStarts.size() + wildcardTests); }

  // The open numbered `index` must be this place.
  std::string Check(uint64_t index, HKEY hive, const std::string& path) const {
    const Place place = FourPlaces("")[index % 4];
    const std::string root = place.root;
    const bool wildcard = index >= 4ull * levelStarts.size();
    const size_t levelStart = wildcard ? 0 : levelStarts[index / 4];
    bool ok = index < ExpectedOpens() && hive == place.hive &&
              path.compare(0, root.size(), root) == 0;
    if (ok && wildcard) ok = path.compare(root.size(), std::string::npos, "*") == 0;
    if (ok && !wildcard) {
      ok = path.compare(root.size(), std::string::npos, hostname, levelStart,
                        std::string::npos) == 0;
    }
    if (ok) return "";
    std::ostringstream text;
    text << "open " << index << ": expected " << ShortHive(place.hive) << " "
         << (index % 4 < 2 ? "<Root>" : "<Wow64Root>")
         << (wildcard ? std::string("\"*\"")
                      : "the level of " + std::to_string(hostname.size() - levelStart) +
                            " bytes at byte " + std::to_string(levelStart))
         << ", got " << ShortHive(hive) << " path of " << path.size()
         << " bytes: " << QuotedBytes(path.substr(0, 160)) << (path.size() > 160 ? "..." : "");
    return text.str();
  }
};

// Where each level of a name starts, the name itself first, when the level
// is no longer than `longest` bytes (and not empty).
std::vector<size_t> LevelStartsUpTo(const std::string& hostname, size_t longest) {
  std::vector<size_t> starts;
  for (size_t start = 0;;) {
    const size_t length = hostname.size() - start;
    if (length > 0 && length <= longest) starts.push_back(start);
    const size_t dot = hostname.find('.', start);
    if (dot == std::string::npos) return starts;
    start = dot + 1;
  }
}

DWORD WINAPI RunLongWalk(void* context) {
  auto* walk = static_cast<LongWalk*>(context);
  CoInitialize(nullptr);
  {
    // Class objects are found only in the apartment that registered them.
    ControlDoubleRegistration control;
    if (SUCCEEDED(control.Result())) {
      walk->started = true;
      EmbeddedPlugin plugin;
      Host().Browser().Page().SetHostname(walk->hostname);
      plugin.Object();
      PlatformProbe& probe = Host().Probe();
      probe.ClearLogs();
      probe.logOpenPaths = false;
      probe.openOverride = [walk](HKEY hive, const std::string& path) -> std::optional<LONG> {
        if (walk->pathMismatch.empty()) walk->pathMismatch = walk->Check(walk->pathsSeen, hive, path);
        ++walk->pathsSeen;
        return std::nullopt;
      };
      const int cirawBefore = Control().Counts().ciraw;
      ScriptValue result;
      walk->answered = plugin.Invoke("ciraw", &result);
      walk->controlCalls = Control().Counts().ciraw - cirawBefore;
      probe.openOverride = nullptr;
      probe.logOpenPaths = true;
      walk->opens = probe.Opens();
      walk->closes = probe.Closes();
      walk->keysLeftOpen = probe.KeysLeftOpen();
    }
  }
  CoUninitialize();
  return 0;
}

// Walks on a one-mebibyte stack, which a walk recursing once per level would
// overflow; the page is refused after exactly the expected opens.
void ExpectRefusedLongWalk(LongWalk& walk) {
  HANDLE thread = CreateThread(nullptr, 1 << 20, RunLongWalk, &walk,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(nullptr, thread) << "CreateThread: " << GetLastError();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  DWORD exitCode = 0xBDBDBDBD;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(0u, exitCode);
  CloseHandle(thread);
  Host().Probe().logOpenPaths = true;
  ASSERT_TRUE(walk.started) << "control double not registered on the walking thread";

  EXPECT_FALSE(walk.answered);
  EXPECT_EQ(0, walk.controlCalls);
  EXPECT_EQ(walk.ExpectedOpens(), walk.opens.size());
  EXPECT_EQ(walk.ExpectedOpens(), walk.pathsSeen);
  EXPECT_EQ("", walk.pathMismatch);
  uint32_t successes = 0;
  for (size_t i = 0; i < walk.opens.size(); ++i) {
    const RegistryOpen& open = walk.opens[i];
    if (open.options != 0 || open.access != kKeyRead) {
      ADD_FAILURE() << "open " << i << ": options " << open.options << ", access 0x" << std::hex
                    << open.access;
      break;
    }
    if (open.result == ERROR_SUCCESS) ++successes;
  }
  EXPECT_EQ(0u, successes);
  EXPECT_EQ(0u, walk.closes);
  EXPECT_EQ(0u, walk.keysLeftOpen);
}

// 20,000 dots: 20,000 levels with an entry of their own and 20,001 wildcard tests.
TEST_F(AllowedSiteTest, TwentyThousandDotsWalkAsALoopOnAOneMebibyteStack) {
  LongWalk walk;
  walk.hostname = std::string(20000, '.');
  walk.levelStarts = LevelStartsUpTo(walk.hostname, walk.hostname.size());
  walk.wildcardTests = 20001;
  ASSERT_EQ(20000u, walk.levelStarts.size());
  ExpectRefusedLongWalk(walk);
}

// 50,000 levels of "a." before "example", 100,007 bytes, while the list has
// an entry for another site (so its root exists): only the 16,317 levels of
// at most 32,640 bytes are looked for, then "*" once for each of the 50,001.
TEST_F(AllowedSiteTest, FiftyThousandLevelsOpenOnlyTheLevelsUnderTheBound) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "other.example");
  std::string name;
  for (int i = 0; i < 50000; ++i) name += "a.";
  LongWalk walk;
  walk.hostname = name + "example";
  walk.levelStarts = LevelStartsUpTo(walk.hostname, 32640);
  walk.wildcardTests = 50001;
  ASSERT_EQ(16317u, walk.levelStarts.size());
  ASSERT_EQ(67368u, walk.levelStarts.front());
  ExpectRefusedLongWalk(walk);
}

}  // namespace
}  // namespace npztest
