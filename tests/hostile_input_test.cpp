// Seeded random sweeps over what a hostile page controls: its host name, the
// values it assigns to timestamp, and the names it asks the object about.
// Expected answers come from small models written here from the rules, not
// from the module's code; every case prints its seed when it fails.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"
#include "tests/support/printing.h"

namespace npztest {
namespace {

// The number of seeds each sweep runs. A sweep stops at its first failing seed.
constexpr int kCases = 300;
constexpr uint32_t kFirstSeed = 7001;
// About twice the 32,767 bytes the registry can count, so long names give levels on both sides of
// the limit in HasOwnEntry.
constexpr size_t kLongestName = 64 * 1024;

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // Plain modulo on the engine's output instead of a standard distribution: the mt19937 sequence
  // is fixed by the C++ standard, distributions are not, so a printed seed replays the same case
  // with any library. Below(0) gives 0 and draws nothing, which LongHostName relies on when no
  // room is left for a label.
  uint32_t Below(uint32_t n) { return n ? engine_() % n : 0; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  uint32_t Next() { return engine_(); }

 private:
  std::mt19937 engine_;
};

// ---------------------------------------------------------------------------
// The allow list as the rules define it.

struct Place {
  HKEY hive;
  const char* root;
};
// The array order is the expected search order, user hive before machine hive, first root before
// the Wow6432Node one. Indexes are used elsewhere too: places 0 and 1 are the ones real keys may
// use, and 2 and up are printed as wow64.
const Place kPlaces[4] = {{HKEY_CURRENT_USER, kAllowListRoot},
                          {HKEY_LOCAL_MACHINE, kAllowListRoot},
                          {HKEY_CURRENT_USER, kAllowListRootWow64},
                          {HKEY_LOCAL_MACHINE, kAllowListRootWow64}};

// The registry compares key names without regard to (ASCII) case.
std::string Folded(std::string name) {
  // Bytes outside A to Z stay as they are, whatever the locale, so two names that differ in a byte
  // of 0x80 or more remain different keys.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

struct AllowEntry {
  // An index into kPlaces.
  int place;
  std::string name;
  bool unreadable = false;  // exists, but opening it for reading is refused
};

struct RegistryModel {
  std::vector<AllowEntry> entries;

  // What opening `name` at `place` answers.
  LONG Open(int place, const std::string& name) const {
    // The first matching entry decides. If the same name was drawn twice for one place and the
    // first one is unreadable, the answer is access denied even though the second is readable,
    // just as one key has one answer.
    for (const AllowEntry& entry : entries) {
      if (entry.place == place && Folded(entry.name) == Folded(name)) {
        return entry.unreadable ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
};

// One registry open the module should make. The model appends these in order, so the list also
// fixes the sequence and where the walk stops.
struct ExpectedOpen {
  HKEY hive;
  std::string path;
  bool found;
};

// A level has an entry of its own when its key path would add a byte to the
// root and would name one key: not empty, no NUL, no backslash; and when that
// path behind the longer root (127 bytes) is no longer than the 32,767 bytes
// the registry can count.
bool HasOwnEntry(const std::string& name) {
  // The limit is measured with the longer root even for the shorter one, so a level is asked about
  // at all four places or at none. With the 127-byte root a name of 32,640 bytes still has an
  // entry and one of 32,641 bytes has not.
  return !name.empty() && name.find('\0') == std::string::npos &&
         name.find('\\') == std::string::npos &&
         strlen(kAllowListRootWow64) + name.size() <= 32767;
}

bool ModelEntryTest(const std::string& name, const RegistryModel& registry,
                    std::vector<ExpectedOpen>* opens) {
  // Up to four opens, ending at the first that succeeds. An unreadable entry counts as absent, so
  // access denied moves the search on to the next place instead of ending it.
  for (int place = 0; place < 4; ++place) {
    const bool found = registry.Open(place, name) == ERROR_SUCCESS;
    // Recorded before the return so that the successful open is in the list as well. The path
    // carries the host name's own spelling, not that of the entry it matched.
    opens->push_back({kPlaces[place].hive, kPlaces[place].root + name, found});
    if (found) return true;
  }
  return false;
}

// The walk, recursively: the name's own entry, then everything after its
// first dot, then the wildcard unless the name is the wildcard. Depth is the
// number of dots plus two, which the generated names keep small.
bool ModelAllows(const std::string& name, const RegistryModel& registry,
                 std::vector<ExpectedOpen>* opens) {
  // Since each level asks for the wildcard after its remainder has failed, a refused name asks for
  // it more than once. With an empty allow list "a.b" asks for a.b, b, * (from the level b) and *
  // again (from a.b): four names at four places, 16 opens. A level without an entry of its own
  // makes no opens but still goes on to its remainder and the wildcard, so the empty name makes
  // four opens, all for *.
  if (HasOwnEntry(name) && ModelEntryTest(name, registry, opens)) return true;
  const size_t dot = name.find('.');
  if (dot != std::string::npos && ModelAllows(name.substr(dot + 1), registry, opens)) return true;
  // Ends the recursion: without it the wildcard would ask for itself without end.
  if (name == "*") return false;
  return ModelAllows("*", registry, opens);
}

// Which place a path the module opened belongs to, and the name after the root.
bool SplitPath(HKEY hive, const std::string& path, int* place, std::string* name) {
  // The outputs are written only on a match. The root is compared byte for byte, so a path with a
  // differently spelled root belongs to no place.
  for (int i = 0; i < 4; ++i) {
    const std::string root = kPlaces[i].root;
    if (kPlaces[i].hive == hive && path.compare(0, root.size(), root) == 0) {
      *place = i;
      *name = path.substr(root.size());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Hostile host names and allow lists.

const char* const kLabels[] = {"a", "b", "ex", "Example", "TEST", "www", "x-1", "0", "192"};

// Bytes from 0x80 to 0xFF drawn independently, so most runs are not valid UTF-8.
std::string RandomHighBytes(Random& random, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(0x80 + random.Below(0x80));
  return bytes;
}

// Mostly short names of a few tokens; with `simple`, only labels, single
// dots and "*" (what a real registry takes without surprises).
std::string ShortHostName(Random& random, bool simple) {
  std::string name;
  // Zero to eight tokens; zero gives the empty host name. Labels can follow each other without a
  // dot, so "www" and "0" may join into the single label "www0".
  const uint32_t tokens = random.Below(9);
  for (uint32_t i = 0; i < tokens; ++i) {
    // Out of 20, ten draws give a label, five a dot, one a star, one a NUL, one a backslash and
    // two a run of high bytes. Simple names draw from the first five kinds only, where the third
    // becomes a label while the name is still empty.
    const uint32_t kind = simple ? random.Below(5) : random.Below(20);
    if (kind < 2 || (simple && kind == 2 && name.empty())) {
      name += kLabels[random.Below(sizeof(kLabels) / sizeof(kLabels[0]))];
    } else if (kind < 4) {
      // Keeps simple names free of leading and doubled dots. The token is used up without adding
      // anything, and a trailing dot remains possible.
      if (simple && (name.empty() || name.back() == '.')) continue;
      name += '.';
    } else if (kind < 5) {
      name += '*';
    } else if (kind < 13) {
      name += kLabels[random.Below(sizeof(kLabels) / sizeof(kLabels[0]))];
    } else if (kind < 16) {
      name += '.';
    } else if (kind == 16) {
      name += '\0';
    } else if (kind == 17) {
      name += '\\';
    } else {
      name += RandomHighBytes(random, 1 + random.Below(3));
    }
  }
  return name;
}

// A few labels of thousands of bytes, up to 64 KiB in all, few dots.
std::string LongHostName(Random& random, bool simple) {
  // From 1,024 to 65,536 bytes, both ends included.
  const size_t total = 1024 + random.Below(kLongestName - 1024 + 1);
  std::string name;
  while (name.size() < total) {
    if (!name.empty()) name += '.';
    size_t label = 1 + random.Below(static_cast<uint32_t>(total - name.size()));
    // A draw over half the total would often leave a name of one or two labels. Half of those
    // draws are cut to about a third, which leaves room for further levels; the others stay, so
    // that single labels beyond the registry's limit occur too.
    if (label > total / 2 && random.OneIn(2)) label = total / 3 + 1;
    for (size_t i = 0; i < label && name.size() < total; ++i) {
      // Simple names use letters only. In the others one byte in 40 is a NUL and one in 40 a
      // backslash, so a level of thousands of bytes almost surely holds one of them and has no
      // entry of its own; the length limit is thus mainly met by simple names.
      const uint32_t pick = random.Below(simple ? 26 : 40);
      if (pick < 26) {
        name += static_cast<char>('a' + pick);
      } else if (pick < 38) {
        name += static_cast<char>(0x80 + random.Below(0x80));
      } else {
        name += pick == 38 ? '\0' : '\\';
      }
    }
  }
  name.resize(total);
  return name;
}

std::string CaseChanged(Random& random, std::string name) {
  for (char& c : name) {
    // Flipping bit 0x20 swaps the case of an ASCII letter. Other bytes are left alone because
    // Folded would not bring them back together, and the entry must still match the level it was
    // drawn from.
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.OneIn(2)) c ^= 0x20;
  }
  return name;
}

// Every level of a name: itself, and what follows each of its dots.
std::vector<std::string> LevelsOf(const std::string& name) {
  // Cuts at the same dots as ModelAllows: "a..b" gives "a..b", ".b" and "b", and "a." gives "a."
  // and the empty name. The list holds at least the name itself, so drawing from it and taking its
  // last element are both valid.
  std::vector<std::string> levels{name};
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    levels.push_back(name.substr(dot + 1));
  }
  return levels;
}

// A few entries drawn from the name's own levels, "*", a stranger, in random
// places and with changed case.
RegistryModel RandomAllowList(Random& random, const std::string& name, bool real) {
  RegistryModel registry;
  const std::vector<std::string> levels = LevelsOf(name);
  // Zero to three entries, so about a quarter of the allow lists are empty.
  const uint32_t count = random.Below(4);
  for (uint32_t i = 0; i < count; ++i) {
    AllowEntry entry;
    const uint32_t kind = random.Below(10);
    if (kind < 6) {
      // The level drawn may be one that has no entry of its own, such as the empty name. With the
      // model registry it stays in the list, which checks that the module does not open it even
      // though an open would succeed.
      entry.name = levels[random.Below(static_cast<uint32_t>(levels.size()))];
    } else if (kind < 8) {
      entry.name = "*";
    } else if (kind == 8) {
      entry.name = "*." + levels.back();  // a literal key, never a pattern
    } else {
      entry.name = "stranger";
    }
    entry.name = CaseChanged(random, entry.name);
    // Real keys only below the first root: a 32-bit process sees each
    // Wow6432Node root as the other root of its hive. And only names a key
    // can have.
    entry.place = static_cast<int>(random.Below(real ? 2 : 4));
    // The entry is dropped, not redrawn, so a real allow list can be shorter than the count.
    // Registry key names are limited to 255 characters, and 200 stays within that.
    if (real && (!HasOwnEntry(entry.name) || entry.name.size() > 200)) continue;
    if (!real && random.OneIn(8)) entry.unreadable = true;
    registry.entries.push_back(entry);
  }
  return registry;
}

// Puts one host name to both the model and the plug-in, then compares the answer, the calls that
// reached the control and the exact sequence of registry opens.
class HostileInputTest : public PluginTest {
 protected:
  // One case of the site walk; `real` puts the entries in the registry.
  void CheckSiteWalk(uint32_t seed, bool real) {
    Random random(seed);
    // The random draw comes first and is made in both modes. Real seeds divisible by five are long
    // whatever it gives: of the seeds 9001 to 9015 these are 9005, 9010 and 9015.
    const bool longName = random.OneIn(25) || (real && seed % 5 == 0);
    const std::string name =
        longName ? LongHostName(random, real) : ShortHostName(random, real);
    const RegistryModel registry = RandomAllowList(random, name, real);
    std::string listed;
    for (const AllowEntry& entry : registry.entries) {
      listed += " [" + std::string(HiveName(kPlaces[entry.place].hive)) +
                (entry.place >= 2 ? " wow64 " : " ") + PrintableBytes(entry.name, 80) +
                (entry.unreadable ? " unreadable" : "") + "]";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", host name \"" + PrintableBytes(name, 80) +
                 "\", allow list:" + listed);

    if (real) {
      for (const AllowEntry& entry : registry.entries) {
        AddAllowEntry(kPlaces[entry.place].hive, kPlaces[entry.place].root, entry.name);
      }
    } else {
      // The lambda holds a reference to this function's registry and gives an answer for every
      // path, including one that belongs to no place.
      probe().openOverride = [&registry](HKEY hive, const std::string& path)
          -> std::optional<LONG> {
        int place = 0;
        std::string entry;
        if (!SplitPath(hive, path, &place, &entry)) return ERROR_FILE_NOT_FOUND;
        return registry.Open(place, entry);
      };
    }

    std::vector<ExpectedOpen> expectedOpens;
    const bool expectedAllowed = ModelAllows(name, registry, &expectedOpens);

    const char* const methods[] = {"ciraw", "ciraw2", "getHardVersion"};
    const char* method = methods[random.Below(3)];
    // Taken before the plug-in exists, while the block below ends its life before the counts are
    // compared. Objects still alive at that point would look like leaks.
    const LiveCounts before;
    {
      EmbeddedPlugin plugin;
      plugin.Object();
      // Set after the script object has been obtained, and the logs are cleared after that. The
      // opens expected below must therefore come from the call itself, under the name the page has
      // at that moment.
      page().SetHostname(name);
      probe().ClearLogs();
      Control().ResetCounts();
      ScriptValue result;
      const bool answer = plugin.Invoke(method, &result);
      const int controlCalls =
          controlCounts().ciraw + controlCounts().ciraw2 + controlCounts().getHardVersion;
      EXPECT_EQ(expectedAllowed, answer) << method << ": " << DescribeVariant(result.Get());
      // A refused call must not reach the control at all, and an allowed one must reach it once; a
      // true or false answer alone would not show a control that ran before the check.
      EXPECT_EQ(expectedAllowed ? 1 : 0, controlCalls) << method << ": control calls";
      if (!expectedAllowed) EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
      // Only a successful open yields a key to close, and the walk ends at the first one. So an
      // allowed call closes one key and a refused call none.
      EXPECT_EQ(expectedAllowed ? 1u : 0u, probe().Closes()) << "keys closed";
      CompareOpens(expectedOpens, probe().Opens());
    }
    // The override refers to the local registry, so it has to be gone before this function
    // returns.
    probe().openOverride = nullptr;
    page().SetHostname("example.test");
    ExpectBalancedSince(before, "after the case");
  }

  void CompareOpens(const std::vector<ExpectedOpen>& expected,
                    const std::vector<RegistryOpen>& actual) {
    EXPECT_EQ(expected.size(), actual.size()) << "number of registry opens";
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i) {
      const RegistryOpen& open = actual[i];
      // Only success or failure is compared, because the model treats access denied and not found
      // alike. The access mask must be exactly KEY_READ: an added registry view flag would make
      // the module look in another place than the path says.
      const bool same = open.hive == expected[i].hive && open.path == expected[i].path &&
                        open.options == 0 && open.access == KEY_READ &&
                        (open.result == ERROR_SUCCESS) == expected[i].found;
      EXPECT_TRUE(same) << "open " << i << ": expected " << HiveName(expected[i].hive) << " \""
                        << PrintableBytes(expected[i].path, 200) << "\" "
                        << (expected[i].found ? "found" : "absent") << "; module opened "
                        << HiveName(open.hive) << " \"" << PrintableBytes(open.path, 200)
                        << "\" options " << open.options << " access 0x" << std::hex
                        << open.access << std::dec << " answer " << open.result;
      if (!same) return;  // the rest would only repeat the shift
    }
    // Reached only when the common part agrees, so the first surplus entry is where the two walks
    // part.
    if (expected.size() > actual.size()) {
      ADD_FAILURE() << "first open not made: " << HiveName(expected[common].hive) << " \""
                    << PrintableBytes(expected[common].path, 200) << "\"";
    } else if (actual.size() > expected.size()) {
      ADD_FAILURE() << "first extra open: " << HiveName(actual[common].hive) << " \""
                    << PrintableBytes(actual[common].path, 200) << "\"";
    }
  }
};

TEST_F(HostileInputTest, SiteWalkMatchesModelForHostileNames) {
  // Seeds 7001 to 7300. HasFailure ends the loop, so the output shows one failing seed rather than
  // hundreds.
  for (int i = 0; i < kCases && !HasFailure(); ++i) CheckSiteWalk(kFirstSeed + i, false);
}

// The same walk against the real registry, a few keys at a time; each seed
// is its own test so that its keys are gone before the next one.
class RealRegistryWalkTest : public HostileInputTest,
                             public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RealRegistryWalkTest, SiteWalkMatchesModelWithRealKeys) { CheckSiteWalk(GetParam(), true); }

// Every fifth seed gives a name of thousands of bytes.
INSTANTIATE_TEST_SUITE_P(Seeds, RealRegistryWalkTest, ::testing::Range(9001u, 9016u));

// ---------------------------------------------------------------------------
// timestamp set to anything.

std::wstring Utf8ToWide(const std::string& bytes) {
  // The expected text ends at the first NUL; without one, find gives npos and substr keeps
  // everything.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  // The length -1 makes the count include the terminator, so even empty text gives 1, and the last
  // unit is cut off again below. With flags 0 malformed sequences become U+FFFD instead of failing
  // the conversion, and that replacement is part of what is expected of the module.
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (count <= 0) return L"<unconvertible>";
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], count);
  wide.resize(static_cast<size_t>(count - 1));
  return wide;
}

std::string RandomBytes(Random& random) {
  std::string bytes;
  const uint32_t length = random.Below(48);
  for (uint32_t i = 0; i < length; ++i) {
    // The nine bytes of the literal below are C3 A9, E4 B8 AD and F0 9F 98 80, and the drawn
    // offset of 0 to 5 picks where the tail starts. Offsets 0, 2 and 5 begin on a whole character;
    // 1, 3 and 4 begin on stray continuation bytes.
    const uint32_t kind = random.Below(10);
    if (kind < 4) {
      bytes += static_cast<char>('a' + random.Below(26));
    } else if (kind == 4) {
      bytes += '\0';
    } else if (kind < 7) {
      // Whole and cut UTF-8 sequences: a tail of e-acute, a CJK sign and an emoji.
      bytes += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" + random.Below(6);
    } else {
      bytes += static_cast<char>(random.Below(256));
    }
  }
  return bytes;
}

std::string Hex(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) {
    // Four digits, a space and the terminator need six bytes, since a wchar_t is 16 bits on
    // Windows. U+00E9 prints as "00E9 ".
    char hex[8];
    wsprintfA(hex, "%04X ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

TEST_F(HostileInputTest, TimestampTakesStringsOnlyAndDecodesUtf8UpToNul) {
  // Two successes and two failures. S_FALSE is a success code, so a module that compares with S_OK
  // instead of using SUCCEEDED would fail here.
  const HRESULT putAnswers[] = {S_OK, S_FALSE, E_FAIL, E_INVALIDARG};
  for (int i = 0; i < kCases && !HasFailure(); ++i) {
    const uint32_t seed = 11001 + i;
    Random random(seed);
    const LiveCounts before;
    auto plugin = std::make_unique<EmbeddedPlugin>();
    NPObject* object = plugin->Object();
    const HRESULT putAnswer = putAnswers[random.Below(4)];
    control().putTimestamp = putAnswer;
    Control().ResetCounts();

    const std::string bytes = RandomBytes(random);
    const uint32_t type = random.Below(10);  // half strings, the rest every other type
    NPVariant value;
    switch (type) {
      case 0: value = VoidVariant(); break;
      case 1: value = NullVariant(); break;
      case 2: value = BoolVariant(random.OneIn(2)); break;
      case 3: value = Int32Variant(static_cast<int32_t>(random.Next())); break;
      case 4: value = DoubleVariant(static_cast<double>(random.Next()) / 7.0); break;
      // The plug-in's own object serves as the value, so its reference count, sampled just before
      // the call, shows whether the refusal kept or released a reference.
      case 5: value = ObjectVariant(object); break;
      default: value = StringVariant(bytes); break;
    }
    const bool isString = value.type == NPVariantType_String;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", value " + DescribeVariant(value) +
                 (isString ? " bytes \"" + PrintableBytes(bytes, 80) + "\"" : std::string()));
    const uint32_t referencesBefore = object->referenceCount;

    const bool answer = plugin->SetProperty("timestamp", value);

    EXPECT_EQ(isString && SUCCEEDED(putAnswer), answer) << "put_timestamp answered 0x" << std::hex
                                                        << putAnswer;
    // A string reaches the control once even when put_timestamp then fails; the other types are
    // turned away before the control is called.
    EXPECT_EQ(isString ? 1 : 0, controlCounts().putTimestamp) << "put_timestamp calls";
    EXPECT_EQ(referencesBefore, object->referenceCount) << "the value's object was touched";
    // The size check protects the index below; a wrong number of calls has already been reported
    // above.
    if (isString && controlCounts().putValues.size() == 1) {
      const std::wstring expected = Utf8ToWide(bytes);
      const std::wstring& received = controlCounts().putValues[0];
      EXPECT_TRUE(expected == received) << "expected units " << Hex(expected) << "; received "
                                        << Hex(received);
      // COM treats a null BSTR as an empty string, so the comparison of texts would not tell the
      // two apart.
      EXPECT_FALSE(controlCounts().putReceivedNull) << "a null BSTR was sent";
    }
    plugin.reset();
    ExpectBalancedSince(before, "after the case");
  }
}

// ---------------------------------------------------------------------------
// Names a page may ask about, through every entry of the class table.

enum class Member { None, Ciraw, Ciraw2, GetHardVersion, Timestamp };

struct AskedName {
  NPIdentifier identifier;
  Member member;
  std::string description;
};

// Four draws in ten give a real member name, three a near miss or random bytes, and three an
// integer identifier.
AskedName RandomName(Random& random, FakeBrowser& browser) {
  // Names one step away from a real one: other case, a trailing space, an extra letter, trailing
  // non-ASCII bytes or a control character inside. They show that names are compared exactly and
  // to their full length.
  static const char* const kNear[] = {"Ciraw", "ciraw ", "CIRAW2", "gethardversion", "Timestamp",
                                      "timestamps", "", "location", "hostname", "toString",
                                      "ciraw\xC3\xA9", "time\x01stamp"};
  const uint32_t kind = random.Below(10);
  if (kind < 4) {
    static const char* const kReal[] = {"ciraw", "ciraw2", "getHardVersion", "timestamp"};
    const uint32_t which = random.Below(4);
    return {browser.StringIdentifier(kReal[which]), static_cast<Member>(which + 1),
            std::string("string \"") + kReal[which] + "\""};
  }
  if (kind < 7) {
    std::string name = random.OneIn(2) ? kNear[random.Below(sizeof(kNear) / sizeof(kNear[0]))]
                                       : RandomBytes(random);
    name = name.substr(0, name.find('\0'));  // identifiers are C strings
    static const char* const kReal[] = {"ciraw", "ciraw2", "getHardVersion", "timestamp"};
    Member member = Member::None;
    // Random bytes could happen to spell a real name, so the member is looked up and not assumed
    // to be None.
    for (int i = 0; i < 4; ++i) {
      if (name == kReal[i]) member = static_cast<Member>(i + 1);
    }
    return {browser.StringIdentifier(name), member, "string \"" + PrintableBytes(name, 80) + "\""};
  }
  // Half the integers are 0 to 5, where a mistaken use as an index would still hit something; the
  // rest span all 32 bits, negative values included.
  const int32_t value = random.OneIn(2) ? static_cast<int32_t>(random.Below(6))
                                        : static_cast<int32_t>(random.Next());
  return {browser.IntIdentifier(value), Member::None, "integer " + std::to_string(value)};
}

std::string Utf8Of(const std::wstring& text) {
  const std::wstring cut = text.substr(0, text.find(L'\0'));
  // The size includes the terminator. For CP_UTF8 the last two arguments have to be null, or the
  // call fails. For the units 0061 00E9 the size is 4 and the result the three bytes 61 C3 A9.
  const int size = WideCharToMultiByte(CP_UTF8, 0, cut.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, cut.c_str(), -1, &bytes[0], size, nullptr, nullptr);
  bytes.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
  return bytes;
}

std::wstring RandomWideText(Random& random) {
  // The units cover one, two and three byte UTF-8 forms and an embedded NUL. There are no
  // surrogates, so any sequence of them is valid UTF-16 and has one exact conversion. The bound of
  // 9 in the draw below is the length of this array.
  static const wchar_t kUnits[] = {L'a', L'Z', L'0', L' ', 0x00E9, 0x4E2D, 0x20AC, 0xFFFD, 0};
  std::wstring text;
  const uint32_t length = random.Below(12);
  for (uint32_t i = 0; i < length; ++i) text += kUnits[random.Below(9)];
  return text;
}

TEST_F(HostileInputTest, EveryClassEntryAnswersAnyIdentifierAsItShould) {
  // Every site is allowed here: the first open finds an entry.
  probe().openOverride = [](HKEY, const std::string&) -> std::optional<LONG> {
    return ERROR_SUCCESS;
  };
  for (int i = 0; i < kCases && !HasFailure(); ++i) {
    const uint32_t seed = 13001 + i;
    Random random(seed);
    const LiveCounts before;
    auto plugin = std::make_unique<EmbeddedPlugin>();
    NPObject* object = plugin->Object();
    control().ciraw.text = RandomWideText(random);
    control().ciraw2.text = RandomWideText(random);
    control().getHardVersion.text = RandomWideText(random);
    control().getTimestamp.text = RandomWideText(random);
    const AskedName asked = RandomName(random, browser());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", identifier " + asked.description);
    const bool isMethod = asked.member == Member::Ciraw || asked.member == Member::Ciraw2 ||
                          asked.member == Member::GetHardVersion;
    const bool isTimestamp = asked.member == Member::Timestamp;
    const NPIdentifier id = asked.identifier;
    Control().ResetCounts();

    // The calls go straight through the object's class table, as a browser makes them. The two
    // answers exclude each other: timestamp is a property and not a method.
    EXPECT_EQ(isMethod, object->_class->hasMethod(object, id)) << "hasMethod";
    EXPECT_EQ(isTimestamp, object->_class->hasProperty(object, id)) << "hasProperty";
    EXPECT_FALSE(object->_class->removeProperty(object, id)) << "removeProperty";

    {
      probe().ClearLogs();
      ScriptValue result;
      const NPVariant args[] = {Int32Variant(static_cast<int32_t>(random.Next())), NullVariant()};
      // Zero, one or two arguments of types the methods have no use for; the expected answer does
      // not depend on them.
      const uint32_t argCount = random.Below(3);
      const bool answer = object->_class->invoke(object, id, args, argCount, result.Out());
      EXPECT_EQ(isMethod, answer) << "invoke: " << DescribeVariant(result.Get());
      // The site check comes before the name is looked at, so even an unknown name or an integer
      // costs one open, and the override makes that first open succeed.
      EXPECT_EQ(1u, probe().Opens().size()) << "invoke walks the allow list for any name";
      if (isMethod) {
        const std::wstring& text = asked.member == Member::Ciraw    ? control().ciraw.text
                                   : asked.member == Member::Ciraw2 ? control().ciraw2.text
                                                                    : control().getHardVersion.text;
        EXPECT_EQ(Utf8Of(text), result.Bytes()) << "invoke: " << DescribeVariant(result.Get());
      } else {
        EXPECT_TRUE(result.Untouched()) << "invoke: " << DescribeVariant(result.Get());
      }
    }
    {
      ScriptValue result;
      // Reading succeeds for any identifier. An unknown one gives void instead of a failed call.
      EXPECT_TRUE(object->_class->getProperty(object, id, result.Out())) << "getProperty";
      if (isTimestamp) {
        EXPECT_EQ(Utf8Of(control().getTimestamp.text), result.Bytes())
            << "getProperty: " << DescribeVariant(result.Get());
      } else {
        EXPECT_EQ(NPVariantType_Void, result.Get().type)
            << "getProperty: " << DescribeVariant(result.Get());
      }
    }
    {
      const std::string text = "v" + std::to_string(seed);
      const NPVariant value = StringVariant(text);
      EXPECT_EQ(isTimestamp, object->_class->setProperty(object, id, &value)) << "setProperty";
    }
    {
      ScriptValue result;
      const std::string text = "x";
      const NPVariant args[] = {StringVariant(text), BoolVariant(true)};
      EXPECT_TRUE(object->_class->invokeDefault(object, args, random.Below(3), result.Out()));
      EXPECT_EQ("kbt_default_invoked", result.Bytes())
          << "invokeDefault: " << DescribeVariant(result.Get());
    }
    // Totals over all the calls above. They show that the has, remove and default entries did not
    // reach the control, and that invoke, getProperty and setProperty each reached it once at
    // most.
    const int methodCalls =
        controlCounts().ciraw + controlCounts().ciraw2 + controlCounts().getHardVersion;
    EXPECT_EQ(isMethod ? 1 : 0, methodCalls) << "control method calls";
    EXPECT_EQ(isTimestamp ? 1 : 0, controlCounts().getTimestamp) << "get_timestamp calls";
    EXPECT_EQ(isTimestamp ? 1 : 0, controlCounts().putTimestamp) << "put_timestamp calls";
    plugin.reset();
    ExpectBalancedSince(before, "after the case");
  }
}

}  // namespace
}  // namespace npztest
