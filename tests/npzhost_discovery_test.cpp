// Finding the plug-in file for the type as a browser does: np*.dll files of
// a folder, then the Path values of MozillaPlugins-style keys in both hives,
// each judged by its version resource without being loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/version_registration.h"

namespace npzhost::cli {
namespace {

// Tests the reading of a plug-in's version resource, the splitting of its bar-separated lists, and
// the search that turns folders and registry keys into judged candidates. The version resource
// tests read files built beside the test program and need no set-up. The discovery tests copy such
// files into a temporary folder and write keys below a root of their own, then pass `places_` to
// DiscoverPlugin and compare a text summary of the result. Folder, key root and file list are
// named or filled in SetUp, Place and Register, and TearDown relies on them to clean up both
// hives.
const char kType[] = "application/zomtri";

// The bar depends on the text so far, not on the position: {"a", "", "b"} gives "a||b", but a
// leading empty item leaves no bar, so {"", "a"} gives "a", and {""} looks like {}. Where that
// matters, the tests compare the size as well.
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "|") + item;
  return text;
}

std::string StateName(CandidateState state) {
  switch (state) {
    case CandidateState::Serves: return "Serves";
    case CandidateState::OtherTypes: return "OtherTypes";
    case CandidateState::NoRegistration: return "NoRegistration";
    case CandidateState::Missing: return "Missing";
  }
  // Reached only for a value outside the four states. The switch has no default, so a compiler can
  // still warn when a state is added to the enum and not here.
  return "?";
}

// What a discovery found, one line per candidate, for comparisons that print
// the whole picture when they fail.
std::string Summary(const Discovery& discovery) {
  std::string text;
  for (size_t i = 0; i < discovery.candidates.size(); ++i) {
    const Candidate& c = discovery.candidates[i];
    const std::wstring path = c.path;
    // For a path without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the
    // whole path is taken as the name.
    const std::string name = Utf8(path.substr(path.find_last_of(L'\\') + 1));
    // The star marks the chosen candidate. `chosen` is -1 when nothing serves the type, so the
    // index is compared as an int and no line gets the star.
    text += (static_cast<int>(i) == discovery.chosen ? "* " : "  ") + name + " " +
            StateName(c.state) + " [" + Join(c.sources) + "]\n";
  }
  return text;
}

class VersionRegistrationTest : public ::testing::Test {
 protected:
  // Ends in a backslash, as the names appended to it require.
  std::wstring bin_ = ExecutableDirectory();
};

TEST_F(VersionRegistrationTest, PluginFileNamesItsTypeExtentAndOpenName) {
  PluginRegistration registration;
  std::string error;
  ASSERT_TRUE(ReadPluginRegistration(bin_ + L"npzomtri.dll", &registration, &error)) << error;
  EXPECT_EQ("application/zomtri", Join(registration.mimeTypes));
  // Asserted before the index below. The size also tells a single entry from an empty list, which
  // a joined text can't always do.
  ASSERT_EQ(1u, registration.fileExtents.size()) << Join(registration.fileExtents);
  EXPECT_EQ(" ", registration.fileExtents[0]) << "FileExtents is one blank";
  EXPECT_EQ("npzomtri", Join(registration.fileOpenNames));
  // What navigator.plugins shows of it.
  EXPECT_EQ("Zomtri Plug-in", registration.productName);
  EXPECT_EQ("npzomtri", registration.fileDescription);
  // From the fixed file info, as the browsers build it; its string is "1, 0, 0, 1".
  EXPECT_EQ("1.0.0.1", registration.fileVersion);
  EXPECT_EQ("040904E4", registration.translation);
  // The same table as `translation`, but spelled with a small e. The empty note expected next
  // therefore shows that the two are compared without regard to case.
  EXPECT_EQ("040904e4", registration.firstTranslation);
  EXPECT_EQ("", TranslationNote(registration));
  EXPECT_TRUE(registration.Serves("application/zomtri"));
  EXPECT_TRUE(registration.Serves("Application/Zomtri")) << "MIME types ignore case";
  // One character longer than the real type: a match on the beginning is not enough, the whole
  // name has to agree.
  EXPECT_FALSE(registration.Serves("application/zomtri2"));
  EXPECT_FALSE(registration.Serves(""));
}

TEST_F(VersionRegistrationTest, FileOfAnotherTypeListsEachOfItsTypes) {
  PluginRegistration registration;
  std::string error;
  ASSERT_TRUE(ReadPluginRegistration(bin_ + L"fixtures\\npothertype.dll", &registration, &error))
      << error;
  EXPECT_EQ("application/x-npzhost-other|application/x-npzhost-second",
            Join(registration.mimeTypes));
  EXPECT_EQ("oth|sec", Join(registration.fileExtents));
  EXPECT_EQ("Other files|Second files", Join(registration.fileOpenNames));
  EXPECT_FALSE(registration.Serves(kType));
  // The second entry, in capitals: Serves has to look past the first type of the list and ignore
  // case there too.
  EXPECT_TRUE(registration.Serves("APPLICATION/X-NPZHOST-SECOND"));
}

// A file that isn't there and a file without a version resource give the same beginning of a
// reason, so this function's error does not tell the two apart. Discovery reports the first as
// Missing instead.
TEST_F(VersionRegistrationTest, FilesWithoutRegistrationGiveReasons) {
  const struct {
    std::wstring path;
    const char* reasonStart;
  } cases[] = {
      {bin_ + L"fixtures\\npnoversion.dll", "no version resource"},
      {bin_ + L"fixtures\\no-such-file.dll", "no version resource"},
      {bin_ + L"fixtures\\npunicodetable.dll",
       "the version resource names no MIMEType in its 040904E4 string table, the only one "
       "browsers read (its first translation, 040904b0, names application/zomtri)"},
  };
  for (const auto& c : cases) {
    PluginRegistration registration;
    // Filled beforehand so that a failing read which clears or partly fills the result shows up.
    // An empty registration could not reveal that.
    registration.mimeTypes = {"sentinel"};
    std::string error;
    EXPECT_FALSE(ReadPluginRegistration(c.path, &registration, &error)) << Utf8(c.path);
    // Position 0 means the error begins with the expected text; what follows it is free to vary.
    // An error without the text gives npos and fails as well.
    EXPECT_EQ(0u, error.find(c.reasonStart)) << Utf8(c.path) << ": \"" << error << "\"";
    EXPECT_EQ("sentinel", Join(registration.mimeTypes)) << "untouched on failure";
  }
}

// Browsers read the 040904E4 table whatever the resource lists first: a
// file whose type is only in another table is no plug-in to them, and one
// whose first table lacks the type is.
TEST_F(VersionRegistrationTest, OnlyTheBrowsersStringTableCounts) {
  PluginRegistration registration;
  std::string error;
  ASSERT_TRUE(ReadPluginRegistration(bin_ + L"fixtures\\npsecondtable.dll", &registration, &error))
      << error;
  EXPECT_EQ("application/zomtri", Join(registration.mimeTypes));
  EXPECT_EQ("040904E4", registration.translation);
  EXPECT_EQ("040704e4", registration.firstTranslation);
  EXPECT_EQ("npzhost test fixture", registration.fileDescription)
      << "the browsers' table's, not the first one's";
  // A value the table lacks comes back empty and does not make the read fail. It isn't filled in
  // from the first table either.
  EXPECT_EQ("", registration.productName) << "none in the browsers' table";
  EXPECT_EQ("the first translation of the version resource is 040704e4; browsers read only the "
            "040904E4 string table",
            TranslationNote(registration));
}

// An empty value has no entries, yet a trailing bar adds an empty one: "" gives 0 entries and "a|"
// gives 2. Empty entries in the middle are kept, so later ones hold their position, and blanks are
// not trimmed.
TEST(RegistrationList, SplitsAtEachBar) {
  const struct {
    const char* value;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {" ", {" "}},
      {"a|b", {"a", "b"}},
      {"a||b", {"a", "", "b"}},
      {"a|", {"a", ""}},
  };
  for (const auto& c : cases) {
    // The count is appended because Join writes both {} and {""} as an empty text. For "a||b" both
    // sides read "a||b (3)".
    EXPECT_EQ(Join(c.entries) + " (" + std::to_string(c.entries.size()) + ")",
              Join(SplitRegistrationList(c.value)) + " (" +
                  std::to_string(SplitRegistrationList(c.value).size()) + ")")
        << "\"" << c.value << "\"";
  }
}

// A folder of plug-in files and registry keys of this test program's own,
// removed again afterwards.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running at the same time out of each other's folder and
    // keys.
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    folder_ = std::wstring(temp) + L"npzhost-discovery-" + suffix + L"\\";
    // A folder left behind by an earlier run with the same process id is accepted.
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    keyRoot_ = L"Software\\npzhost-discovery-test-" + suffix;
    places_.folders = {folder_};
    // `hives` is left at its default, so a search covers HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
    // unless a test changes it.
    places_.registryKey = keyRoot_ + L"\\MozillaPlugins";
  }

  void TearDown() override {
    // Files go first, because RemoveDirectoryW removes only an empty folder. A file put there
    // without Place is not in `files_` and would keep the folder alive.
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder_.c_str());
    // Deletes from the root above MozillaPlugins, so nothing of the test's path stays behind.
    // Results are ignored, since many tests write to one hive or to none.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(hive, keyRoot_.c_str());
  }

  // Copies a built file into the test folder under `name`.
  std::wstring Place(const std::wstring& builtName, const std::wstring& name) {
    const std::wstring target = folder_ + name;
    // FALSE lets the copy replace a file of that name, such as one left over from an earlier run.
    EXPECT_TRUE(CopyFileW((ExecutableDirectory() + builtName).c_str(), target.c_str(), FALSE))
        << "CopyFile(" << Utf8(builtName) << ") error " << GetLastError();
    files_.push_back(target);
    return target;
  }

  // A plug-in key `id` whose Path value is `path` (no value when null).
  void Register(HKEY hive, const std::wstring& id, const wchar_t* path, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    const std::wstring name = places_.registryKey + L"\\" + id;
    // Creates the missing keys on the way and opens the key if it exists already. Writing below
    // HKEY_LOCAL_MACHINE normally needs administrator rights.
    LONG rc = RegCreateKeyExW(hive, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr);
    // A failed ASSERT leaves this helper only; the calling test runs on, and its later comparisons
    // will probably fail too.
    ASSERT_EQ(ERROR_SUCCESS, rc) << "RegCreateKeyExW(" << Utf8(name) << ")";
    if (path) {
      // The size is in bytes and counts the terminating null, as string values of the registry
      // require: a path of 10 characters is stored as 22 bytes.
      rc = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(path),
                          static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
      EXPECT_EQ(ERROR_SUCCESS, rc) << "RegSetValueExW(Path)";
    }
    RegCloseKey(key);
  }

  // Builds the text a candidate's source or a note should carry for this key. Any hive but
  // HKEY_CURRENT_USER is written as HKEY_LOCAL_MACHINE.
  std::string Source(HKEY hive, const std::wstring& id) {
    return std::string("registry ") + (hive == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") +
           "\\" + Utf8(places_.registryKey) + "\\" + Utf8(id);
  }

  std::wstring folder_;
  std::wstring keyRoot_;
  std::vector<std::wstring> files_;
  DiscoveryPlaces places_;
};

TEST_F(DiscoveryTest, BrowserDefaultsAreTheMozillaPluginsKeyInBothHives) {
  // A fresh object, because SetUp has already replaced the folders and the key of `places_`.
  const DiscoveryPlaces defaults;
  EXPECT_EQ("Software\\MozillaPlugins", Utf8(defaults.registryKey));
  ASSERT_EQ(2u, defaults.hives.size());
  EXPECT_EQ(HKEY_CURRENT_USER, defaults.hives[0]);
  EXPECT_EQ(HKEY_LOCAL_MACHINE, defaults.hives[1]);
  const std::vector<std::wstring> folders = DefaultPluginFolders();
  ASSERT_EQ(2u, folders.size());
  EXPECT_EQ(Utf8(ExecutableDirectory() + L"plugins\\"), Utf8(folders[0]));
  EXPECT_EQ(Utf8(ExecutableDirectory()), Utf8(folders[1]));
}

TEST_F(DiscoveryTest, FolderFileThatServesTheTypeIsChosenAndOthersAreJudged) {
  Place(L"fixtures\\npnoversion.dll", L"npa_noversion.dll");
  Place(L"fixtures\\npothertype.dll", L"npb_other.dll");
  const std::wstring plugin = Place(L"npzomtri.dll", L"npc_zomtri.dll");
  // Copies of the very file that is chosen above, so nothing but their names can keep them out of
  // the list.
  Place(L"npzomtri.dll", L"zomtri.dll");         // not named np*.dll: never looked at
  Place(L"npzomtri.dll", L"npzomtri.dll.bak");   // nor is anything not ending in .dll
  const Discovery discovery = DiscoverPlugin(places_, kType);
  const std::string from = "folder " + Utf8(folder_);
  EXPECT_EQ("  npa_noversion.dll NoRegistration [" + from + "]\n"
            "  npb_other.dll OtherTypes [" + from + "]\n"
            "* npc_zomtri.dll Serves [" + from + "]\n",
            Summary(discovery));
  // Asserted because the next lines dereference the pointer.
  ASSERT_NE(nullptr, discovery.Chosen());
  EXPECT_EQ(Utf8(plugin), Utf8(discovery.Chosen()->path));
  EXPECT_EQ("serves application/zomtri", DescribeCandidate(*discovery.Chosen()));
  EXPECT_EQ("serves only application/x-npzhost-other|application/x-npzhost-second",
            DescribeCandidate(discovery.candidates[1]));
}

// A file whose type is only in another string table is no plug-in to the
// browsers, nor to npzhost; one with another table first serves the type,
// and says which table the browsers read.
TEST_F(DiscoveryTest, TheBrowsersStringTableDecides) {
  Place(L"fixtures\\npunicodetable.dll", L"npa_unicode.dll");
  Place(L"fixtures\\npsecondtable.dll", L"npb_second.dll");
  const Discovery discovery = DiscoverPlugin(places_, kType);
  const std::string from = "folder " + Utf8(folder_);
  EXPECT_EQ("  npa_unicode.dll NoRegistration [" + from + "]\n"
            "* npb_second.dll Serves [" + from + "]\n",
            Summary(discovery));
  ASSERT_EQ(2u, discovery.candidates.size());
  EXPECT_EQ("serves application/zomtri (the first translation of the version resource is 040704e4; "
            "browsers read only the 040904E4 string table)",
            DescribeCandidate(discovery.candidates[1]));
}

TEST_F(DiscoveryTest, FolderWithOnlyOtherTypesFindsNothing) {
  Place(L"fixtures\\npothertype.dll", L"npother.dll");
  const Discovery discovery = DiscoverPlugin(places_, kType);
  // The file stays in the list as a judged candidate, but Chosen() gives null when none of them
  // serves the type.
  EXPECT_EQ(nullptr, discovery.Chosen()) << Summary(discovery);
  EXPECT_EQ(1u, discovery.candidates.size()) << Summary(discovery);
}

TEST_F(DiscoveryTest, MissingFolderAndKeyFindNothing) {
  // No test key is registered here either, so both kinds of place are absent. That is an ordinary
  // result: no candidates and no notes.
  places_.folders = {folder_ + L"absent\\"};
  const Discovery discovery = DiscoverPlugin(places_, kType);
  EXPECT_EQ("", Summary(discovery));
  EXPECT_EQ(-1, discovery.chosen);
  // The message is evaluated only when the expectation fails, that is when there is a note, so
  // front() is not called on an empty list.
  EXPECT_TRUE(discovery.notes.empty()) << discovery.notes.front();
}

TEST_F(DiscoveryTest, RegistryKeyInEitherHiveFindsAFileAnywhere) {
  // The name does not begin with np, which would rule the file out in a folder scan. A Path value
  // names its file directly, and discovery applies no such rule to it.
  const std::wstring plugin = Place(L"npzomtri.dll", L"renamed-plugin.dll");
  places_.folders.clear();
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    Register(hive, L"@zomtri.example/npzomtri", plugin.c_str());
    const Discovery discovery = DiscoverPlugin(places_, kType);
    EXPECT_EQ("* renamed-plugin.dll Serves [" + Source(hive, L"@zomtri.example/npzomtri") + "]\n",
              Summary(discovery));
    // Without this the second pass would still find the HKEY_CURRENT_USER key and list the file
    // with two sources instead of one.
    RegDeleteTreeW(hive, keyRoot_.c_str());
  }
}

TEST_F(DiscoveryTest, RegistryKeysThatLeadNowhereAreSkipped) {
  const std::wstring other = Place(L"fixtures\\npothertype.dll", L"other.dll");
  const std::wstring plugin = Place(L"npzomtri.dll", L"plugin.dll");
  const std::wstring missing = folder_ + L"gone.dll";
  places_.folders.clear();
  // The four keys cover the outcomes in turn: a Path to a missing file still becomes a candidate,
  // a key without Path becomes a note and no candidate, and the other two are judged by their
  // files. The letters in front match the order expected in the summary.
  Register(HKEY_CURRENT_USER, L"a-missing", missing.c_str());
  Register(HKEY_CURRENT_USER, L"b-no-path", nullptr);
  Register(HKEY_CURRENT_USER, L"c-other", other.c_str());
  Register(HKEY_CURRENT_USER, L"d-plugin", plugin.c_str());
  const Discovery discovery = DiscoverPlugin(places_, kType);
  EXPECT_EQ("  gone.dll Missing [" + Source(HKEY_CURRENT_USER, L"a-missing") + "]\n" +
                "  other.dll OtherTypes [" + Source(HKEY_CURRENT_USER, L"c-other") + "]\n" +
                "* plugin.dll Serves [" + Source(HKEY_CURRENT_USER, L"d-plugin") + "]\n",
            Summary(discovery));
  ASSERT_EQ(1u, discovery.notes.size());
  EXPECT_EQ(Source(HKEY_CURRENT_USER, L"b-no-path") + ": no Path value", discovery.notes[0]);
  EXPECT_EQ("no such file", DescribeCandidate(discovery.candidates[0]));
}

TEST_F(DiscoveryTest, ExpandablePathIsExpanded) {
  const std::wstring plugin = Place(L"npzomtri.dll", L"expanded.dll");
  places_.folders.clear();
  SetEnvironmentVariableW(L"NPZHOST_TEST_FOLDER", folder_.c_str());
  // No backslash follows the variable because `folder_` already ends in one. The variable has to
  // be set in this process before the search, which expands the value when it reads it.
  Register(HKEY_CURRENT_USER, L"expandable", L"%NPZHOST_TEST_FOLDER%expanded.dll", REG_EXPAND_SZ);
  const Discovery discovery = DiscoverPlugin(places_, kType);
  EXPECT_EQ("* expanded.dll Serves [" + Source(HKEY_CURRENT_USER, L"expandable") + "]\n",
            Summary(discovery));
}

TEST_F(DiscoveryTest, FoldersComeFirstThenCurrentUserThenMachine) {
  const std::wstring inFolder = Place(L"npzomtri.dll", L"npinfolder.dll");
  const std::wstring forUser = Place(L"npzomtri.dll", L"user.dll");
  const std::wstring forMachine = Place(L"npzomtri.dll", L"machine.dll");
  // The machine's key is written before the user's, so the expected order cannot come from the
  // order of creation. Both files lie in the scanned folder too, but their names don't begin with
  // np, so only the keys lead to them.
  Register(HKEY_LOCAL_MACHINE, L"machine", forMachine.c_str());
  Register(HKEY_CURRENT_USER, L"user", forUser.c_str());
  Discovery discovery = DiscoverPlugin(places_, kType);
  EXPECT_EQ("* npinfolder.dll Serves [folder " + Utf8(folder_) + "]\n" +
                "  user.dll Serves [" + Source(HKEY_CURRENT_USER, L"user") + "]\n" +
                "  machine.dll Serves [" + Source(HKEY_LOCAL_MACHINE, L"machine") + "]\n",
            Summary(discovery));
  places_.folders.clear();
  discovery = DiscoverPlugin(places_, kType);
  // The "none" turns a search without a result into a failed comparison instead of a null
  // dereference.
  EXPECT_EQ(Utf8(forUser), discovery.Chosen() ? Utf8(discovery.Chosen()->path) : "none")
      << Summary(discovery);
}

TEST_F(DiscoveryTest, OneFileFoundTwiceIsOneCandidateWithBothSources) {
  const std::wstring plugin = Place(L"npzomtri.dll", L"npboth.dll");
  // The path equals the one the folder scan yields, so the key adds a source to the existing
  // candidate rather than a second line.
  Register(HKEY_CURRENT_USER, L"both", plugin.c_str());
  const Discovery discovery = DiscoverPlugin(places_, kType);
  EXPECT_EQ("* npboth.dll Serves [folder " + Utf8(folder_) + "|" +
                Source(HKEY_CURRENT_USER, L"both") + "]\n",
            Summary(discovery));
}

// Two files serving the type, or two keys naming one file, are named with
// the one that wins; one file, found in a folder and through one key, or a
// second file of another type, say nothing.
TEST_F(DiscoveryTest, TwoRegistrationsOfTheTypeAreNamedWithTheWinner) {
  const std::wstring inFolder = Place(L"npzomtri.dll", L"npfirst.dll");
  EXPECT_EQ("", DescribeDuplicates(DiscoverPlugin(places_, kType), kType));
  const std::wstring other = Place(L"fixtures\\npothertype.dll", L"other.dll");
  Register(HKEY_CURRENT_USER, L"other", other.c_str());
  // From here on the file has two sources, the folder and one key, which still counts as a single
  // registration of it.
  Register(HKEY_CURRENT_USER, L"same", inFolder.c_str());
  EXPECT_EQ("", DescribeDuplicates(DiscoverPlugin(places_, kType), kType));
  // With the folder gone, the two sources left are both keys, one in each hive, and that is
  // reported.
  places_.folders.clear();
  Register(HKEY_LOCAL_MACHINE, L"same", inFolder.c_str());
  EXPECT_NE("", DescribeDuplicates(DiscoverPlugin(places_, kType), kType))
      << "one file, two keys";
  // Removes the machine's keys alone; "other" and "same" of HKEY_CURRENT_USER stay for the last
  // step.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyRoot_.c_str());
  places_.folders = {folder_};
  const std::wstring forMachine = Place(L"npzomtri.dll", L"machine.dll");
  Register(HKEY_LOCAL_MACHINE, L"machine", forMachine.c_str());
  // The three are sources, not files: the first file counts twice, for the folder and for "same",
  // and the second once, for "machine". The key "other" is left out because its file serves
  // another type.
  EXPECT_EQ("3 registrations serve application/zomtri: " + Utf8(inFolder) + " (found in folder " +
                Utf8(folder_) + "; " + Source(HKEY_CURRENT_USER, L"same") + "), " +
                Utf8(forMachine) + " (found in " + Source(HKEY_LOCAL_MACHINE, L"machine") +
                "); npzhost uses " + Utf8(inFolder) +
                ", the first in its search order (plug-in folders, then HKEY_CURRENT_USER, then "
                "HKEY_LOCAL_MACHINE); a browser may choose another",
            DescribeDuplicates(DiscoverPlugin(places_, kType), kType));
}

// What --trace prints when nothing is found: each folder and key, and what it held.
TEST_F(DiscoveryTest, EachPlaceLookedAtIsListedWithWhatItHeld) {
  Place(L"fixtures\\npothertype.dll", L"npother.dll");
  // Keys without a Path value yield no candidate, yet they are counted in the line for their hive,
  // hence the 2 below.
  Register(HKEY_CURRENT_USER, L"a", nullptr);
  Register(HKEY_CURRENT_USER, L"b", nullptr);
  places_.folders.push_back(folder_ + L"absent\\");
  // Leads through the fixtures folder up to the parent of the program's folder. The expected line
  // names that parent without the dots, so the path has to be resolved before it is listed. The
  // test also needs that parent to hold no np*.dll.
  places_.folders.push_back(ExecutableDirectory() + L"fixtures\\..\\..\\");
  const Discovery discovery = DiscoverPlugin(places_, kType);
  const std::string key = Utf8(places_.registryKey);
  // A 64-bit npzhost reads the 64-bit view, as a 64-bit browser does.
  const bool twoViews = RunsUnderWow64() || sizeof(void*) == 8;
  // HKEY_LOCAL_MACHINE\Software is split by view, so the text depends on the process. For a 32-bit
  // one under WOW64 the leading "Software\" is cut from the key and Wow6432Node put in:
  // Software\x\MozillaPlugins becomes Software\Wow6432Node\x\MozillaPlugins.
  const std::string machineView =
      sizeof(void*) == 8 ? std::string("64-bit view")
      : RunsUnderWow64() ? "32-bit view: HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\" +
                               key.substr(std::string("Software\\").size())
                         : std::string("only view");
  // HKEY_CURRENT_USER\Software is the same for 32-bit and 64-bit programs, so its line names no
  // bitness.
  const std::string userView = twoViews ? "shared view" : "only view";
  std::string parent = Utf8(ExecutableDirectory());
  // The search starts before the trailing backslash, otherwise it would find that one. For
  // "C:\b\out\", of 9 characters, it starts at 7, finds the backslash at 4 and keeps "C:\b\".
  parent = parent.substr(0, parent.find_last_of('\\', parent.size() - 2) + 1);
  const std::vector<std::string> expected = {
      "folder " + Utf8(folder_) + ": 1 np*.dll file",
      "folder " + Utf8(folder_) + "absent\\: no such folder",
      "folder " + parent + ": no np*.dll file",
      "registry HKEY_CURRENT_USER\\" + key + " [" + userView + "]: 2 plug-in keys",
      "registry HKEY_LOCAL_MACHINE\\" + key + " [" + machineView + "]: absent",
  };
  // Compared as a whole, so the order counts too: the folders as given, then the two hives. The
  // machine's key is absent because this test registers nothing there.
  EXPECT_EQ(expected, discovery.looked);
}

}  // namespace
}  // namespace npzhost::cli
