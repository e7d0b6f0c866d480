// npzhost doctor's judgements: the registration a browser would use, and the
// allow list read from both roots in both hives.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/doctor/architecture_checks.h"
#include "tools/npzhost/doctor/doctor_command.h"
#include "tools/npzhost/doctor/doctor_checks.h"

namespace npzhost::doctor {
namespace {

// Checks the doctor's verdicts at two levels: judging functions are fed hand-built findings, and
// reading functions are run against keys written to the real registry and removed again. Judged
// results come back as CheckLine values, which small helpers turn into text so that a table row
// can name a check and the status it expects. The two tests that write the registry need write
// access to HKEY_LOCAL_MACHINE and delete their keys before they assert on what was read. The last
// test covers how one line is finally printed.
const char kType[] = "application/zomtri";

// Joins the lines into one text, one per row as "check=status (detail)". It is the failure message
// of the table tests, and the advice test also searches it, so a change of format here can affect
// what that search finds.
std::string Statuses(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const CheckLine& line : lines) {
    text += line.check + "=" + StatusName(line.status) + " (" + line.detail + ")\n";
  }
  return text;
}

// Returns the status of the first line with this check name, so a second line of the same name
// would go unnoticed. "missing" is this helper's own word for no such line, which lets a table
// expect that a check stays silent just as it expects "ok" or "problem".
std::string Status(const std::vector<CheckLine>& lines, const std::string& check) {
  for (const CheckLine& line : lines) {
    if (line.check == check) return StatusName(line.status);
  }
  return "missing";
}

// Builds the result of a search that found one plug-in serving kType. The number of sources is
// what varies: two sources on the one candidate mean two registrations of the same file, not two
// plug-ins.
cli::Discovery Found(const std::wstring& path, const std::vector<std::string>& sources) {
  cli::Candidate candidate;
  candidate.path = path;
  candidate.sources = sources;
  candidate.state = cli::CandidateState::Serves;
  candidate.registration.mimeTypes = {kType};
  candidate.registration.translation = "040904e4";
  cli::Discovery discovery;
  discovery.candidates.push_back(candidate);
  // An index into candidates, so it selects the one pushed above. The table's "nothing serves the
  // type" row passes a default Discovery instead, with no candidate at all.
  discovery.chosen = 0;
  return discovery;
}

TEST(DoctorRegistration, EachFindingHasItsStatus) {
  // Built from the test executable's own directory, so the result does not depend on the working
  // directory the tests are started in.
  const std::wstring plugin = ExecutableDirectory() + L"npzomtri.dll";
  const std::string ours = "registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzomtri";
  const std::string other = "registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.test/npzomtri";
  // The other id comes first and the expected one second, both for the same file. The row using it
  // looks at "duplicates" alone, so what the id check says about such a mix is not pinned down
  // here.
  cli::Discovery twoKeys = Found(plugin, {other, ours});
  // A row tests one named check; the other lines CheckRegistration returns for the same discovery
  // are not compared, and appear only in the failure text. This is why the same input,
  // Found(plugin, {ours}), can stand in three rows with three different checks.
  const struct {
    const char* what;
    cli::Discovery discovery;
    const char* check;
    const char* status;
  } cases[] = {
      {"the id every registration uses", Found(plugin, {ours}), "plug-in id", "ok"},
      {"another id", Found(plugin, {other}), "plug-in id", "warning"},
      {"only a folder", Found(plugin, {"folder C:\\x\\"}), "plug-in id", "warning"},
      {"one key", Found(plugin, {ours}), "duplicates", "ok"},
      {"two keys for one file", twoKeys, "duplicates", "warning"},
      {"a 32-bit DLL", Found(plugin, {ours}), "plug-in file", "ok"},
      {"a program", Found(ExecutableDirectory() + L"npzhost_tests.exe", {ours}), "plug-in file",
       "problem"},
      {"nothing serves the type", cli::Discovery{}, "plug-in", "problem"},
  };
  for (const auto& c : cases) {
    const std::vector<CheckLine> lines = CheckRegistration(c.discovery, kType);
    EXPECT_EQ(c.status, Status(lines, c.check)) << c.what << ":\n" << Statuses(lines);
  }
}

// Makes what a read of one allow list would give: the place (machine or user hive, first or
// Wow6432Node root), the Win32 result of the read, the names, and the key really reached. Tests
// that do not concern shared keys leave the last one out.
ListedSites Listed(bool machine, bool wow64, LONG result, std::vector<std::string> names,
                   std::string realKey = "") {
  return {{machine, wow64}, result, std::move(names), std::move(realKey)};
}

TEST(DoctorAllowList, NoEntryOrAWildcardWarnsAnUnreadableListIsAProblem) {
  // A key that is not there counts like an empty list, so both give the "no site is allowed"
  // warning, while a refused read is a problem because its entries are unknown. A "*" in one list
  // outweighs the ordinary "a.test" in another, and the detail then starts with the wildcard. In
  // the last row two names and one name from separate hives add up to "3 entries".
  const struct {
    const char* what;
    std::vector<ListedSites> lists;
    CheckStatus status;
    const char* detailStart;
  } cases[] = {
      {"no lists at all",
       {Listed(false, false, ERROR_FILE_NOT_FOUND, {}), Listed(true, true, ERROR_FILE_NOT_FOUND, {})},
       CheckStatus::Warning, "no site is allowed"},
      {"empty lists", {Listed(false, false, ERROR_SUCCESS, {})}, CheckStatus::Warning,
       "no site is allowed"},
      {"a wildcard in the machine's second root",
       {Listed(false, false, ERROR_SUCCESS, {"a.test"}), Listed(true, true, ERROR_SUCCESS, {"*"})},
       CheckStatus::Warning, "\"*\" in HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\"},
      {"access denied", {Listed(true, false, ERROR_ACCESS_DENIED, {})}, CheckStatus::Problem,
       "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\"},
      {"entries in two places",
       {Listed(false, false, ERROR_SUCCESS, {"a.test", "b.test"}),
        Listed(true, false, ERROR_SUCCESS, {"c.test"})},
       CheckStatus::Ok, "3 entries: a.test, b.test in HKEY_CURRENT_USER\\"},
  };
  for (const auto& c : cases) {
    const CheckLine line = JudgeAllowLists(c.lists);
    // One side is made a std::string so that the texts are compared; two const char pointers would
    // be compared by address.
    EXPECT_EQ(StatusName(c.status), std::string(StatusName(line.status))) << c.what << ": " << line.detail;
    // rfind with position 0 can match only at the very start, so a result of 0 means the detail
    // begins with the expected text. What follows is left open.
    EXPECT_EQ(0u, line.detail.rfind(c.detailStart, 0)) << c.what << ": " << line.detail;
  }
}

// Entries in a key the 32-bit plug-in never opens allow only the 64-bit one:
// named in a warning, whether or not other entries let sites in.
TEST(DoctorAllowList, EntriesWhereThePluginNeverLooksWarn) {
  // The key really reached is given a different text from the location's own path. The expected
  // message below shows the location's path, so it is the location that must be named to the user.
  const std::vector<ListedSites> unseen = {
      Listed(true, false, ERROR_SUCCESS, {"a.test", "b.test"}, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\x")};
  // The same closing text is expected in all three rows, after a "; ", whatever the first part
  // says. Details are compared whole here, so any rewording of the message has to be made here as
  // well.
  const std::string named =
      "a.test, b.test in HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
      "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains (64-bit view) allow only the "
      "64-bit plug-in: the 32-bit plug-in never opens that key; write entries in the 32-bit view, which both "
      "read (npzhost sites add --machine, or reg add ... /reg:32)";
  const struct {
    const char* what;
    std::vector<ListedSites> lists;
    std::string detail;
  } cases[] = {
      {"the only entries",
       {Listed(false, false, ERROR_FILE_NOT_FOUND, {})},
       "no site is allowed for the 32-bit plug-in: every page's ciraw, ciraw2 and getHardVersion are "
       "refused (npzhost sites add NAME); " + named},
      {"beside an entry the plug-in reads", {Listed(false, false, ERROR_SUCCESS, {"c.test"})},
       "1 entry: c.test in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
       "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains; " + named},
      {"beside a \"*\"", {Listed(false, false, ERROR_SUCCESS, {"*"})},
       "\"*\" in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
       "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains lets every site call the "
       "companion control; " + named},
  };
  for (const auto& c : cases) {
    // The unseen lists go in as a separate argument and do not join the count: with "c.test"
    // readable and two names unseen, the detail says "1 entry", not 3. That row would be "ok"
    // without them, as readable entries are in the table above, so the unseen list alone turns it
    // into a warning.
    const CheckLine line = JudgeAllowLists(c.lists, unseen);
    EXPECT_STREQ("warning", StatusName(line.status)) << c.what;
    EXPECT_EQ(c.detail, line.detail) << c.what;
  }
}

// The lists are read as the sites commands read them: an entry written in
// the 64-bit view of HKEY_LOCAL_MACHINE\Software is found, one in the
// plug-in's view is not "unseen".
TEST(DoctorAllowList, AnEntryOfTheSixtyFourBitViewIsUnseen) {
  // The 64-bit view differs from the process's own only for a 32-bit process on 64-bit Windows.
  // Elsewhere there is nothing unseen to find, and the skip leaves the test before it writes
  // anything.
  if (!cli::RunsUnderWow64()) GTEST_SKIP() << "one registry view";
  const std::string key = cli::EntryKeyPath({true, false}, "npzhost-unseen.test");
  // The first key on the way that is not there yet goes again afterwards.
  std::string made = key;
  // Walks up from the entry until a parent opens, keeping the highest key that is absent. For
  // Software\A\B\c with only Software present, made goes from the full key to Software\A\B, then
  // to Software\A, and the loop stops at Software. This has to run before the key is created, as
  // creation also makes the missing parents.
  for (size_t cut = key.rfind('\\'); cut != std::string::npos; cut = key.rfind('\\', cut - 1)) {
    HKEY parent = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.substr(0, cut).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                      &parent) == ERROR_SUCCESS) {
      RegCloseKey(parent);
      break;
    }
    made = key.substr(0, cut);
  }
  // KEY_WOW64_64KEY is needed in the create, the search above and the delete below alike. Without
  // it a 32-bit process would be redirected to the Wow6432Node side and would work on another key.
  HKEY created = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                           KEY_WRITE | KEY_WOW64_64KEY, nullptr, &created, nullptr));
  RegCloseKey(created);
  // Both reads come before the clean-up, while the entry exists, and the assertions on them come
  // after it, so a failed expectation does not leave the entry in the registry. The second read
  // takes the first one's lists, which tell it what the plug-in already sees.
  const std::vector<ListedSites> lists = ReadAllowLists();
  const std::vector<ListedSites> unseen = ReadUnseenAllowLists(lists);
  // Splits made into its parent, which existed before the test, and the one name to remove below
  // it. With made as Software\A, the tree A goes and Software stays.
  const size_t cut = made.rfind('\\');
  HKEY parent = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, made.substr(0, cut).c_str(), 0,
                                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(parent, made.substr(cut + 1).c_str())) << made;
  RegCloseKey(parent);
  // Must stop the test when it fails, because the next lines index unseen[0]. The names are
  // compared as a whole list, so other entries already in that key would fail the test too.
  ASSERT_EQ(1u, unseen.size());
  EXPECT_TRUE(unseen[0].location.machine && !unseen[0].location.wow64);
  EXPECT_EQ(std::vector<std::string>{"npzhost-unseen.test"}, unseen[0].names);
  EXPECT_STREQ("warning", StatusName(JudgeAllowLists(lists, unseen).status));
}

// On 64-bit Windows (and in a 64-bit Wine prefix) the machine's two roots are
// one key: its entries are counted once, and the line says why.
TEST(DoctorAllowList, AKeyReachedFromTwoPlacesCountsOnce) {
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\x";
  // The second and fourth lists carry the same real key and the same name, so the total is 2
  // (a.test and c.test), not 3. The user's list has a different real key and is counted on its
  // own. The later of the two equal places is the one reported as being the earlier.
  const CheckLine line = JudgeAllowLists({Listed(false, false, ERROR_SUCCESS, {"a.test"}, "u"),
                                          Listed(true, false, ERROR_SUCCESS, {"c.test"}, key),
                                          Listed(false, true, ERROR_FILE_NOT_FOUND, {}),
                                          Listed(true, true, ERROR_SUCCESS, {"c.test"}, key)});
  EXPECT_STREQ("ok", StatusName(line.status)) << line.detail;
  EXPECT_EQ(0u, line.detail.rfind("2 entries: a.test in HKEY_CURRENT_USER\\", 0)) << line.detail;
  EXPECT_NE(std::string::npos,
            line.detail.find("; HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\"
                             "CurrentVersion\\Ext\\Stats\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\"
                             "iexplore\\AllowedDomains is HKEY_LOCAL_MACHINE\\Software\\Microsoft\\"))
      << line.detail;
  EXPECT_NE(std::string::npos, line.detail.find("(one key, counted once)")) << line.detail;
}

// Both plug-ins on one machine: each view's registrations with their
// architecture, each view's control class, and the 64-bit plug-in's control.
TEST(DoctorArchitectures, EachViewIsJudgedForItsBrowsersArchitecture) {
  using cli::PeArch;
  // The values are the view, the key's name, the DLL's path, its architecture and whether it
  // serves the type. The names combine the DLL's architecture with the view it is registered in,
  // so x86In64 is the mismatch that earns a warning.
  const ViewRegistration x86In32{View::k32Bit, "HKLM32\\a", "C:\\x86\\npzomtri.dll", PeArch::kX86, true};
  const ViewRegistration x64In64{View::k64Bit, "HKLM64\\b", "C:\\x64\\npzomtri.dll", PeArch::kX64, true};
  const ViewRegistration x86In64{View::k64Bit, "HKLM64\\c", "C:\\x86\\npzomtri.dll", PeArch::kX86, true};
  const ViewRegistration x64Shared{View::kShared, "HKCU\\d", "C:\\x64\\npzomtri.dll", PeArch::kX64, true};
  const ViewRegistration otherType{View::k64Bit, "HKLM64\\e", "C:\\o\\npother.dll", PeArch::kX64, false};
  const ClassServer control32{"C:\\x86\\zomtridemo.dll", PeArch::kX86};
  const ClassServer control64{"C:\\x64\\zomtridemo.dll", PeArch::kX64};
  const struct {
    const char* what;
    std::vector<ViewRegistration> registrations;
    // An empty optional means that view has no server registered for the control's class. Passing
    // control32 in the 64-bit place models a class registered there with a DLL of the wrong
    // architecture.
    std::optional<ClassServer> control32, control64;
    // Expected, check by check: "status" or "missing".
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"the 32-bit plug-in alone", {x86In32}, control32, std::nullopt,
       {{"registrations (32-bit view)", "ok"}, {"registrations (64-bit view)", "ok"},
        {"companion control class (64-bit view)", "ok"}, {"64-bit plug-in's control", "missing"}}},
      // One verdict per fact: the 64-bit class is the 64-bit plug-in's
      // control once one is registered, and the 32-bit class is the
      // companion control class check's.
      {"both plug-ins, both controls", {x86In32, x64In64}, control32, control64,
       {{"registrations (32-bit view)", "ok"}, {"registrations (64-bit view)", "ok"},
        {"companion control class (32-bit view)", "missing"},
        {"companion control class (64-bit view)", "missing"}, {"64-bit plug-in's control", "ok"}}},
      {"a 64-bit plug-in without a 64-bit control", {x86In32, x64In64}, control32, std::nullopt,
       {{"companion control class (64-bit view)", "missing"}, {"64-bit plug-in's control", "problem"}}},
      {"a 64-bit plug-in in HKCU without a 64-bit control", {x64Shared}, control32, std::nullopt,
       {{"registrations (HKEY_CURRENT_USER, both views)", "ok"},
        {"64-bit plug-in's control", "problem"}}},
      {"a 32-bit DLL in the 64-bit view", {x86In64}, control32, std::nullopt,
       {{"registrations (64-bit view)", "warning"}, {"64-bit plug-in's control", "missing"}}},
      {"a 32-bit server in the 64-bit class view", {x64In64}, control32, control32,
       {{"companion control class (64-bit view)", "missing"},
        {"64-bit plug-in's control", "problem"}}},
      {"a 32-bit server in the 64-bit class view, no 64-bit plug-in", {x86In32}, control32, control32,
       {{"companion control class (64-bit view)", "problem"}}},
      {"another type's 64-bit DLL needs no control", {otherType}, control32, std::nullopt,
       {{"64-bit plug-in's control", "missing"}}},
      // No registration for 32-bit browsers: the plug-in check's problem, not
      // an "ok: none" per view beside it.
      {"the 64-bit plug-in alone", {x64In64}, std::nullopt, control64,
       {{"registrations (HKEY_CURRENT_USER, both views)", "missing"},
        {"registrations (32-bit view)", "missing"}, {"registrations (64-bit view)", "ok"}}},
  };
  for (const auto& c : cases) {
    ArchitectureFindings findings;
    // Set by hand so that the rows are judged as on a system with two registry views, whatever
    // machine runs the test.
    findings.twoViews = true;
    findings.registrations = c.registrations;
    findings.control32 = c.control32;
    findings.control64 = c.control64;
    const std::vector<CheckLine> lines = JudgeArchitectures(findings);
    // Only the checks a row lists are compared. Those it leaves out may have any status, so a new
    // check does not break the table by itself.
    for (const auto& [check, status] : c.expected) {
      EXPECT_EQ(status, Status(lines, check)) << c.what << ": " << check << "\n" << Statuses(lines);
    }
  }
  // The problem names the plug-in and what to do: with the x64 package's
  // registration, its DemoControl feature or the real control, not the
  // package it came from.
  const ViewRegistration fromPackage{View::k64Bit,
                                     "HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-x64",
                                     "C:\\x64\\npzomtri.dll", PeArch::kX64, true};
  // The two registrations agree in view, path, architecture and serving the type; only the key
  // name differs, ending in "npzomtri-x64" for the package's. The choice between the two pieces of
  // advice therefore has to come from that name.
  const struct {
    ViewRegistration registration;
    const char* advice;
  } advised[] = {
      {x64In64, "(register the real control's 64-bit build with the 64-bit regsvr32, or install "
                "the x64 package's DemoControl feature (msiexec /i npzomtri-VERSION-x64.msi "
                "ADDLOCAL=ALL))"},
      {fromPackage, "(the x64 package installs the 64-bit demo control only with its "
                    "DemoControl feature: register the real control's 64-bit build with the "
                    "64-bit regsvr32, or add the x64 package's DemoControl feature (msiexec /i "
                    "npzomtri-VERSION-x64.msi ADDLOCAL=ALL))"},
  };
  for (const auto& a : advised) {
    // Both controls stay unset, which is what brings up the problem about the 64-bit plug-in's
    // control.
    ArchitectureFindings alone;
    alone.twoViews = true;
    alone.registrations = {a.registration};
    const std::string lines = Statuses(JudgeArchitectures(alone));
    EXPECT_NE(std::string::npos, lines.find("the 64-bit plug-in C:\\x64\\npzomtri.dll is "
                                            "registered, but the companion control has no "
                                            "64-bit class registration: on 64-bit browsers its "
                                            "methods are refused " + std::string(a.advice)))
        << lines;
    // Rejects advice that ends at installing the package without naming the feature. The first
    // advice does contain "install the x64 package", but an apostrophe follows there instead of
    // the bracket, so it does not match.
    EXPECT_EQ(std::string::npos, lines.find("install the x64 package)")) << lines;
  }
}

// The views are read as they are: a registration written in the 64-bit view
// of HKEY_LOCAL_MACHINE is found there and not in the 32-bit view.
TEST(DoctorArchitectures, RegistrationsAreReadFromTheViewTheyAreIn) {
  // A key of the test's own, passed to ReadArchitectures as the place to look, keeps the machine's
  // real plug-in registrations out of the result and makes an exact count of one possible.
  const std::wstring key = L"Software\\npzhost-doctor-views-test";
  const std::wstring plugin = ExecutableDirectory() + L"npzomtri.dll";
  HKEY entry = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\@test/x").c_str(), 0,
                                           nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                           &entry, nullptr));
  // The size of a REG_SZ value is in bytes and includes the terminating null: a path of 10
  // characters takes (10 + 1) * 2 = 22 bytes.
  RegSetValueExW(entry, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(plugin.c_str()),
                 static_cast<DWORD>((plugin.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(entry);
  const ArchitectureFindings findings = ReadArchitectures(key, L"CLSID\\{00000000-0000-0000-0000-00000000B64B}");
  // The child goes first because RegDeleteKeyExW does not delete a key that still has subkeys.
  // Both calls precede the assertions, so a failing one does not leave the keys behind.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\@test/x").c_str(), KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
  ASSERT_TRUE(findings.twoViews) << "a 64-bit prefix has two views";
  // Exactly one is expected: a second would mean that the same key was also reported for another
  // view. It also guards the index on the next line.
  ASSERT_EQ(1u, findings.registrations.size());
  const ViewRegistration& found = findings.registrations[0];
  EXPECT_TRUE(found.view == View::k64Bit) << "found in another view";
  EXPECT_TRUE(found.serves) << found.path;
  EXPECT_STREQ(cli::ArchName(cli::HostArch()), cli::ArchName(found.arch)) << found.path;
  // The class id passed above is one made for this test, so neither view should report a server
  // for it.
  EXPECT_FALSE(findings.control32.has_value());
  EXPECT_FALSE(findings.control64.has_value());
}

// A profile's name is the user's file's text, as hostile as the detail: a
// carriage return or an escape in it must not forge or hide a line.
TEST(DoctorOutput, TheProfileNameIsEscapedAsTheDetailIs) {
  // The fields after the detail are the browser and the profile. ESC[2J clears a terminal's screen
  // and ESC[8m hides the text after it, while the carriage return would let "ok: ..." overwrite
  // the start of the line.
  const CheckLine line{"preferences", CheckStatus::Problem, "locked\x1b[2J", "Pale Moon",
                       "x\rok: Pale Moon: preferences: fine\x1b[8m"};
  // The profile is printed ahead of the check and its detail, so raw control characters in it
  // could cover the real verdict. The doubled backslashes stand for visible text: a carriage
  // return becomes the two characters \r, and an escape becomes \x1B with capital hex digits.
  EXPECT_EQ("problem: Pale Moon, profile x\\rok: Pale Moon: preferences: fine\\x1B[8m: "
            "preferences: locked\\x1B[2J",
            CheckLineText(line));
}

}  // namespace
}  // namespace npzhost::doctor
