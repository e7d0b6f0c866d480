// npzhost doctor's checks of the browsers on the machine, over fake browsers:
// programs (copies of this test program, their PE machine patched), installer
// keys, registrations in either registry view, profiles.ini, preference
// files, administrator's configuration files and pluginreg.dat, all in a
// folder and below registry keys of this test program's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "host/plugin_library.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/admin_config.h"
#include "tools/npzhost/doctor/browser_checks.h"
#include "tools/npzhost/doctor/browser_search.h"
#include "tools/npzhost/doctor/plugin_cache.h"
#include "tools/npzhost/doctor/pref_files.h"
#include "tools/npzhost/doctor/profile_checks.h"

namespace npzhost::doctor {
namespace {

using cli::Utf8;

std::string Lines(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const CheckLine& line : lines) {
    text += line.browser + (line.profile.empty() ? "" : "/" + line.profile) + " " + line.check + "=" +
            StatusName(line.status) + " (" + line.detail + ")\n";
  }
  return text;
}

const CheckLine* Find(const std::vector<CheckLine>& lines, const std::string& check) {
  for (const CheckLine& line : lines) {
    if (line.check == check) return &line;
  }
  return nullptr;
}

const BrowserKind& Kind(const std::string& name) {
  for (const BrowserKind& kind : KnownBrowsers()) {
    if (name == kind.name) return kind;
  }
  ADD_FAILURE() << "no browser " << name;
  return KnownBrowsers().front();
}

struct View {
  HKEY hive;
  REGSAM flag;  // 0 for HKEY_CURRENT_USER: a view flag there could make Wine create its Wow6432Node
};
const View kUser{HKEY_CURRENT_USER, 0};
const View kMachine32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const View kMachine64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};

// A folder and a key of the test's own, with what a browser installation
// and a user's profile put in them, removed again afterwards.
class FakeBrowsers : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    root_ = std::wstring(temp) + L"npzhost-browsers-" + suffix + L"\\";
    keyRoot_ = L"Software\\npzhost-browsers-test-" + suffix;
    places_.appData = root_ + L"AppData\\";
    places_.programFolders = {root_ + L"Program Files\\"};
    places_.softwareKey = keyRoot_;
    pluginsKey_ = keyRoot_ + L"\\MozillaPlugins";
  }

  void TearDown() override {
    DeleteFolder(root_);
    for (const View& view : {kUser, kMachine32, kMachine64}) {
      HKEY software = nullptr;
      if (RegOpenKeyExW(view.hive, L"Software", 0, KEY_ALL_ACCESS | view.flag, &software) == ERROR_SUCCESS) {
        RegDeleteTreeW(software, keyRoot_.substr(9).c_str());
        RegCloseKey(software);
      }
    }
  }

  static void DeleteFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          DeleteFolder(folder + name + L"\\");
        } else {
          DeleteFileW((folder + name).c_str());
        }
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  // Below the test's folder; the folders on the way are made.
  std::wstring PathOf(const std::wstring& relative) {
    const std::wstring path = root_ + relative;
    for (size_t at = path.find(L'\\', root_.size() - 1); at != std::wstring::npos;
         at = path.find(L'\\', at + 1)) {
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    return path;
  }

  std::wstring Write(const std::wstring& relative, const std::string& text) {
    const std::wstring path = PathOf(relative);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file) << Utf8(path);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return path;
  }

  // A copy of a built file; with `machine` its PE header's machine patched.
  std::wstring Copy(const std::wstring& builtName, const std::wstring& relative, uint16_t machine = 0) {
    const std::wstring path = PathOf(relative);
    EXPECT_TRUE(CopyFileW((ExecutableDirectory() + builtName).c_str(), path.c_str(), FALSE))
        << Utf8(builtName) << " error " << GetLastError();
    if (machine) {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD ntOffset = 0, done = 0;
      SetFilePointer(file, 0x3C, nullptr, FILE_BEGIN);
      ReadFile(file, &ntOffset, 4, &done, nullptr);
      SetFilePointer(file, static_cast<LONG>(ntOffset + 4), nullptr, FILE_BEGIN);
      WriteFile(file, &machine, 2, &done, nullptr);
      CloseHandle(file);
    }
    return path;
  }

  void SetValue(const View& view, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(view.hive, key.c_str(), 0, nullptr, 0, KEY_WRITE | view.flag,
                                             nullptr, &opened, nullptr))
        << Utf8(key);
    RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
  }

  void Register(const View& view, const std::wstring& path, const std::wstring& id = L"@zomtri.example/npzomtri") {
    SetValue(view, pluginsKey_ + L"\\" + id, L"Path", path);
  }

  // A browser as FindBrowsers would give it, its program of `machine`.
  FoundBrowser Browser(const std::string& name, uint16_t machine) {
    FoundBrowser browser;
    browser.kind = &Kind(name);
    if (machine) {
      const std::wstring path = Copy(L"npzhost_tests.exe", L"Program Files\\" + cli::Wide(name) + L"\\" +
                                                               browser.kind->program, machine);
      browser.program = BrowserProgram{path, "test", machine};
    }
    browser.profilesIniFound = true;
    const std::wstring profile = PathOf(L"profile\\");
    browser.profiles = {{"default", profile.substr(0, profile.size() - 1)}};
    return browser;
  }

  std::wstring root_;
  std::wstring keyRoot_;
  std::wstring pluginsKey_;
  SearchPlaces places_;
};

TEST_F(FakeBrowsers, EachBrowserIsFoundWhereItsInstallerOrItsUserLeftIt) {
  const std::wstring paleMoon = Copy(L"npzhost_tests.exe", L"elsewhere\\palemoon.exe", IMAGE_FILE_MACHINE_AMD64);
  SetValue(kMachine64, keyRoot_ + L"\\Microsoft\\Windows\\CurrentVersion\\App Paths\\palemoon.exe", nullptr,
           L"\"" + paleMoon + L"\"");
  const std::wstring basilisk = Copy(L"npzhost_tests.exe", L"other\\basilisk.exe", IMAGE_FILE_MACHINE_I386);
  SetValue(kMachine32, keyRoot_ + L"\\Moonchild Productions\\Basilisk\\52.9.0 (x86 en-US)\\Main", L"PathToExe",
           basilisk);
  const std::wstring waterfox =
      Copy(L"npzhost_tests.exe", L"Program Files\\Waterfox Classic\\waterfox.exe", IMAGE_FILE_MACHINE_I386);
  Write(L"AppData\\Waterfox\\profiles.ini",
        "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=D:\\w\r\n"
        "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/ab12.default\r\nDefault=1\r\n");
  // Firefox: its profiles, but no program.
  Write(L"AppData\\Mozilla\\Firefox\\profiles.ini", "[Profile0]\nIsRelative=1\nPath=Profiles/x.default\n");
  // An App Paths value naming a file that is not there finds nothing.
  SetValue(kUser, keyRoot_ + L"\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", nullptr,
           root_ + L"gone\\firefox.exe");

  const std::vector<FoundBrowser> browsers = FindBrowsers(places_);
  const struct {
    const char* name;
    std::wstring program;
    std::string foundIn;
    uint16_t machine;
    std::string profiles;  // "name=folder;..."
  } expected[] = {
      {"Pale Moon", paleMoon,
       "registry HKEY_LOCAL_MACHINE\\" + Utf8(keyRoot_) +
           "\\Microsoft\\Windows\\CurrentVersion\\App Paths\\palemoon.exe [64-bit view]",
       IMAGE_FILE_MACHINE_AMD64, ""},
      {"Basilisk", basilisk,
       "registry HKEY_LOCAL_MACHINE\\" + Utf8(keyRoot_) +
           "\\Moonchild Productions\\Basilisk\\52.9.0 (x86 en-US)\\Main [32-bit view]",
       IMAGE_FILE_MACHINE_I386, ""},
      {"Waterfox", waterfox, "folder " + Utf8(root_) + "Program Files\\Waterfox Classic\\",
       IMAGE_FILE_MACHINE_I386,
       "work=D:\\w;default=" + Utf8(root_) + "AppData\\Waterfox\\Profiles\\ab12.default;"},
      {"Firefox", L"", "", 0, "Profile0=" + Utf8(root_) + "AppData\\Mozilla\\Firefox\\Profiles\\x.default;"},
  };
  ASSERT_EQ(std::size(expected), browsers.size());
  for (size_t i = 0; i < browsers.size(); ++i) {
    const FoundBrowser& found = browsers[i];
    const auto& want = expected[i];
    EXPECT_STREQ(want.name, found.kind->name);
    EXPECT_EQ(Utf8(want.program), found.program ? Utf8(found.program->path) : "") << want.name;
    EXPECT_EQ(want.foundIn, found.program ? found.program->foundIn : "") << want.name;
    EXPECT_EQ(want.machine, found.program ? found.program->machine : 0) << want.name;
    std::string profiles;
    for (const BrowserProfile& profile : found.profiles) profiles += profile.name + "=" + Utf8(profile.folder) + ";";
    EXPECT_EQ(want.profiles, profiles) << want.name;
    EXPECT_EQ(!want.profiles.empty(), found.profilesIniFound) << want.name;
  }
}

// One line per check of a browser, each case a registration or a file that
// the browser judges; the other lines of the case stay as they are.
TEST_F(FakeBrowsers, RegistrationArchitectureFolderAndVersionResource) {
  const uint16_t x86 = IMAGE_FILE_MACHINE_I386, x64 = IMAGE_FILE_MACHINE_AMD64;
  const struct {
    const char* what;
    const char* browser;
    uint16_t machine;  // 0: the program is not found
    const wchar_t* built;     // the file registered, copied
    const wchar_t* placed;    // as this, below the test folder
    uint16_t dllMachine;      // patched into the copy, 0 to leave it
    View view;
    const char* check;
    const char* status;  // "absent": no such line
    const char* detailPart;
  } cases[] = {
      {"a 32-bit browser and the DLL in HKCU", "Pale Moon", x86, L"npzomtri.dll", L"a\\npzomtri.dll", x86, kUser,
       "architecture", "ok", "npzomtri.dll is 32-bit x86: loaded"},
      {"a 64-bit browser skips the 32-bit DLL", "Pale Moon", x64, L"npzomtri.dll", L"a\\npzomtri.dll", x86, kUser,
       "architecture", "problem", "npzomtri.dll is 32-bit x86: skipped"},
      {"a 32-bit browser skips the 64-bit DLL", "Basilisk", x86, L"npzomtri.dll", L"a\\npzomtri.dll", x64, kUser,
       "architecture", "problem", "npzomtri.dll is 64-bit x64: skipped"},
      {"a 64-bit DLL for a 64-bit browser", "Waterfox", x64, L"npzomtri.dll", L"a\\npzomtri.dll", x64,
       kMachine64, "architecture", "ok", "a 64-bit x64 browser; "},
      {"a 64-bit Firefox loads only Flash", "Firefox", x64, L"npzomtri.dll", L"a\\npzomtri.dll", x64, kMachine64,
       "architecture", "problem", "no plug-in but Flash and Silverlight"},
      {"no program: taken for 32-bit", "Basilisk", 0, L"npzomtri.dll", L"a\\npzomtri.dll", 0, kMachine32,
       "program", "warning", "take it for a 32-bit browser"},
      {"HKLM in the 32-bit view for a 32-bit browser", "Basilisk", x86, L"npzomtri.dll", L"a\\npzomtri.dll", 0,
       kMachine32, "registration", "ok", "[32-bit view])"},
      {"HKLM in the 64-bit view only, a 32-bit browser", "Basilisk", x86, L"npzomtri.dll", L"a\\npzomtri.dll", 0,
       kMachine64, "registration", "problem", "but only a 64-bit browser reads that view"},
      {"a file not named np*.dll", "Pale Moon", x86, L"npzomtri.dll", L"a\\zomtri.dll", 0, kUser, "registration",
       "problem", "never loads zomtri.dll"},
      {"no file checks for a file it does not load", "Pale Moon", x86, L"npzomtri.dll", L"a\\zomtri.dll", 0,
       kUser, "architecture", "absent", ""},
      {"a Path not ending in .dll", "Pale Moon", x86, L"npzomtri.dll", L"a\\npzomtri.dl_", 0, kUser,
       "registration", "problem", "does not end in .dll"},
      {"alone in its folder", "Pale Moon", x86, L"npzomtri.dll", L"a\\npzomtri.dll", 0, kUser, "plug-in folder",
       "ok", "no other np*.dll beside"},
      {"the 040904E4 table names the type", "Pale Moon", x86, L"npzomtri.dll", L"a\\npzomtri.dll", 0, kUser,
       "version resource", "ok", "MIMEType application/zomtri in StringFileInfo\\040904E4"},
      {"the type only in 040904b0", "Pale Moon", x86, L"fixtures\\npunicodetable.dll", L"a\\npzomtri.dll", 0,
       kUser, "version resource", "problem",
       "its first translation, 040904b0, names application/zomtri); the browser marks the file invalid"},
      {"another first table", "Pale Moon", x86, L"fixtures\\npsecondtable.dll", L"a\\npzomtri.dll", 0, kUser,
       "version resource", "ok", "(the first translation of the version resource is 040704e4"},
  };
  for (const auto& c : cases) {
    const FoundBrowser browser = Browser(c.browser, c.machine);
    Register(c.view, Copy(c.built, c.placed, c.dllMachine));
    const std::vector<CheckLine> lines = CheckBrowser(browser, pluginsKey_);
    const CheckLine* line = Find(lines, c.check);
    if (std::string(c.status) == "absent") {
      EXPECT_EQ(nullptr, line) << c.what << ":\n" << Lines(lines);
    } else {
      ASSERT_NE(nullptr, line) << c.what << ":\n" << Lines(lines);
      EXPECT_STREQ(c.status, StatusName(line->status)) << c.what << ":\n" << Lines(lines);
      EXPECT_NE(std::string::npos, line->detail.find(c.detailPart)) << c.what << ":\n" << Lines(lines);
    }
    TearDown();
  }
}

TEST_F(FakeBrowsers, OtherPluginFilesOfTheFolderAreNamedOnce) {
  const std::wstring plugin = Copy(L"npzomtri.dll", L"shared\\npzomtri.dll");
  Copy(L"fixtures\\npothertype.dll", L"shared\\npother.dll");
  Copy(L"fixtures\\npothertype.dll", L"shared\\npjava11.dll");  // never loaded by these browsers
  Copy(L"fixtures\\npothertype.dll", L"shared\\other.dll");     // not np*.dll
  Register(kUser, plugin);
  Register(kMachine32, plugin, L"@zomtri.test/second");  // one file, named by two keys: judged once
  const std::vector<CheckLine> lines = CheckBrowser(Browser("Pale Moon", IMAGE_FILE_MACHINE_I386), pluginsKey_);
  const CheckLine* line = Find(lines, "plug-in folder");
  ASSERT_NE(nullptr, line) << Lines(lines);
  EXPECT_EQ(std::string("warning"), StatusName(line->status)) << Lines(lines);
  EXPECT_EQ("the browser loads every np*.dll of a registered file's folder, so also " + Utf8(root_) +
                "shared\\npother.dll; give npzomtri.dll a folder of its own",
            line->detail);
}

// Firefox of any channel but esr drops NPAPI plug-ins from version 52; the
// forks do not, whatever their channel.
TEST_F(FakeBrowsers, TheUpdateChannelOfAFirefox) {
  const struct {
    const char* browser;
    const char* channelPrefs;  // defaults\pref\channel-prefs.js, nullptr for none
    const char* status;        // "" for no line
    const char* detailPart;
  } cases[] = {
      {"Firefox", "pref(\"app.update.channel\", \"esr\");", "ok", "an ESR build loads NPAPI plug-ins"},
      {"Firefox", "pref(\"app.update.channel\", \"release\");", "warning",
       "release (" },
      {"Firefox", nullptr, "", ""},
      {"Pale Moon", "pref(\"app.update.channel\", \"release\");", "", ""},
  };
  for (const auto& c : cases) {
    FoundBrowser browser = Browser(c.browser, IMAGE_FILE_MACHINE_I386);
    if (c.channelPrefs) {
      Write(L"Program Files\\" + cli::Wide(c.browser) + L"\\defaults\\pref\\channel-prefs.js", c.channelPrefs);
    }
    const std::vector<CheckLine> lines = CheckBrowser(browser, pluginsKey_);
    const CheckLine* line = Find(lines, "update channel");
    EXPECT_EQ(c.status, line ? std::string(StatusName(line->status)) : "") << c.browser << ":\n" << Lines(lines);
    if (line) EXPECT_NE(std::string::npos, line->detail.find(c.detailPart)) << Lines(lines);
    TearDown();
  }
}

TEST(BrowserPreferences, EachFormOfACall) {
  const struct {
    const char* text;
    const char* found;  // "name=value level;" for each call understood
  } cases[] = {
      {"user_pref(\"a\", true);", "a=true 1;"},
      {"user_pref ( 'a' ,\n  -12 ) ;", "a=-12 1;"},
      {"user_pref(\"a\", \"say \\\"hi\\\"\");", "a=say \"hi\" 1;"},
      {"lockPref(\"a\", 0); defaultPref(\"b\", 1);", "a=0 2;b=1 0;"},
      {"user_pref(\"a\", some.value);", ""},
      {"obj.user_pref(\"a\", true);", ""},
      {"user_pref(\"a\", 1 + 1);", ""},
  };
  for (const auto& c : cases) {
    std::string found;
    for (const PrefCall& call : ParsePrefCalls(c.text, PrefFileKind::UserPrefs, "f")) {
      found += call.name + "=" + call.value + " " + std::to_string(static_cast<int>(call.level)) + ";";
    }
    EXPECT_EQ(c.found, found) << c.text;
  }
}

TEST(BrowserFileNames, TheBrowsersRuleAndThePreferenceName) {
  const struct {
    const wchar_t* name;
    bool loaded;
    const char* stateName;
  } cases[] = {
      {L"npzomtri.dll", true, "npzomtri"},   {L"NPZOMTRI.DLL", true, "npzomtri"},
      {L"npzomtri2.dll", true, "npzomtri"},  {L"NPSWF32_25_0.dll", true, "npswf"},
      {L"np.dll", false, "np"},              {L"zomtri.dll", false, "zomtri"},
      {L"npjava11.dll", false, "npjava"},    {L"npoji600.dll", false, "npoji"},
      {L"npzomtri.dll.bak", false, "npzomtri.dll"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.loaded, BrowserLoadsFileName(c.name)) << Utf8(c.name);
    EXPECT_EQ(c.stateName, NiceFileName(c.name)) << Utf8(c.name);
  }
}

// The preferences of a profile and an installation, one case each: which
// file says what, and what the browser ends up with.
TEST(BrowserPreferences, WhatHidesOrBlocksThePlugin) {
  const struct {
    const char* what;
    const char* defaults;  // defaults\pref\*.js
    const char* admin;     // the administrator's file, after its first line
    const char* prefs;     // prefs.js
    const char* user;      // user.js
    const char* status;
    const char* detailPart;
  } cases[] = {
      {"nothing set", "", "", "", "", "ok", "nothing hides or blocks it"},
      {"registry plug-ins not scanned", "", "", "user_pref(\"plugin.scan.plid.all\", false);", "", "problem",
       "plugin.scan.plid.all false (set in prefs.js): plug-ins registered in Software\\MozillaPlugins are not scanned"},
      {"only Flash, in user.js", "", "", "", "user_pref(\"plugin.load_flash_only\", true);", "problem",
       "plugin.load_flash_only true (set in user.js)"},
      {"disabled", "", "", "user_pref(\"plugin.state.npzomtri\", 0);", "", "problem", "the plug-in is disabled"},
      {"click-to-play", "", "", "user_pref(\"plugin.state.npzomtri\", 1);", "", "warning", "click-to-play"},
      {"every plug-in off", "", "", "user_pref(\"plugin.disable\", true);", "", "problem", "no plug-in is loaded"},
      {"commented out", "", "", "// user_pref(\"plugin.state.npzomtri\", 0);\n/* user_pref(\"plugin.disable\", true); */\n"
       "# user_pref(\"plugin.load_flash_only\", true);\nuser_pref(\"x\", \"user_pref(\\\"plugin.disable\\\", true)\");",
       "", "ok", "nothing hides"},
      {"user.js undoes prefs.js", "", "", "user_pref(\"plugin.state.npzomtri\", 0);",
       "user_pref(\"plugin.state.npzomtri\", 2);", "ok", "nothing hides"},
      {"locked by the administrator", "", "lockPref(\"plugin.state.npzomtri\", 0);",
       "user_pref(\"plugin.state.npzomtri\", 2);", "", "problem", "plugin.state.npzomtri 0 (locked in mozilla.cfg)"},
      {"the administrator's pref() is the user's value, which prefs.js replaces", "",
       "pref(\"plugin.state.npzomtri\", 0);", "user_pref(\"plugin.state.npzomtri\", 2);", "", "ok", "nothing hides"},
      {"a default of the installation", "pref(\"plugin.load_flash_only\", true);", "", "", "", "problem",
       "(the default in local.js)"},
      {"every plug-in click-to-play", "", "defaultPref(\"plugin.default.state\", 1);", "", "", "warning",
       "plugin.default.state 1 (the default in mozilla.cfg) and no plugin.state.npzomtri"},
      {"the plug-in's own state beats the default one", "", "", "user_pref(\"plugin.default.state\", 0);\n"
       "user_pref(\"plugin.state.npzomtri\", 2);", "", "ok", "nothing hides"},
  };
  for (const auto& c : cases) {
    std::vector<PrefCall> calls = ParsePrefCalls(c.defaults, PrefFileKind::Defaults, "local.js");
    for (const auto& [text, kind, file] :
         {std::tuple{c.admin, PrefFileKind::AdminConfig, "mozilla.cfg"},
          std::tuple{c.prefs, PrefFileKind::UserPrefs, "prefs.js"}, std::tuple{c.user, PrefFileKind::UserPrefs, "user.js"}}) {
      const std::vector<PrefCall> more = ParsePrefCalls(text, kind, file);
      calls.insert(calls.end(), more.begin(), more.end());
    }
    const CheckLine line = CheckPreferences(calls, "npzomtri", {"prefs.js"});
    EXPECT_STREQ(c.status, StatusName(line.status)) << c.what << ": " << line.detail;
    EXPECT_NE(std::string::npos, line.detail.find(c.detailPart)) << c.what << ": " << line.detail;
  }
}

TEST_F(FakeBrowsers, TheAdministratorsFileIsFoundAndDecoded) {
  const std::string cfg = "// the first line is skipped\nlockPref(\"plugin.state.npzomtri\", 0);\n";
  std::string obscured = cfg;
  for (char& c : obscured) c = static_cast<char>(static_cast<unsigned char>(c) + 13);
  EXPECT_EQ(cfg, Unobscured(obscured, 13));
  const struct {
    const char* what;
    std::string defaults;
    std::string file;  // written as install\<name>
    std::string bytes;
    std::string resolved;  // the value of plugin.state.npzomtri, "" when unset
    bool missing;
  } cases[] = {
      {"shifted by 13 unless told otherwise", "pref(\"general.config.filename\", \"mozilla.cfg\");", "mozilla.cfg",
       obscured, "0", false},
      {"plain text with obscure_value 0",
       "pref(\"general.config.filename\", \"admin.cfg\");\npref(\"general.config.obscure_value\", 0);", "admin.cfg",
       cfg, "0", false},
      {"no general.config.filename: the file is not read", "", "mozilla.cfg", cfg, "", false},
      {"named but missing", "pref(\"general.config.filename\", \"gone.cfg\");", "mozilla.cfg", cfg, "", true},
  };
  for (const auto& c : cases) {
    Write(L"install\\defaults\\pref\\local-settings.js", c.defaults);
    Write(L"install\\" + cli::Wide(c.file), c.bytes);
    const InstallationPrefs prefs = ReadInstallationPrefs(root_ + L"install\\");
    const PrefValue state = Resolve(prefs.calls, "plugin.state.npzomtri");
    EXPECT_EQ(c.resolved, state.set ? state.value : "") << c.what;
    if (state.set) EXPECT_EQ(PrefLevel::Locked, state.level) << c.what;
    EXPECT_EQ(c.missing, !prefs.missing.empty()) << c.what;
    TearDown();
  }
}

// The files of a found browser, read by its checks: the profile's prefs.js
// and user.js (which comes later and wins), and beside the program its
// defaults and the administrator's file, whose lock beats both.
TEST_F(FakeBrowsers, TheProfilesFilesAndTheAdministratorsLockReachTheCheck) {
  const std::wstring user = L"profile\\user.js";
  const std::wstring cfg = L"Program Files\\Pale Moon\\mozilla.cfg";
  const struct {
    const char* what;
    const char* prefs;  // the profile's prefs.js, nullptr for none
    const char* user;   // the profile's user.js, nullptr for none
    const char* admin;  // the administrator's file after its first line, nullptr for none
    const char* status;
    std::string detailPart;
  } cases[] = {
      {"set in user.js", nullptr, "user_pref(\"plugin.load_flash_only\", true);", nullptr, "problem",
       "plugin.load_flash_only true (set in " + Utf8(root_ + user) + ")"},
      {"user.js undoes prefs.js", "user_pref(\"plugin.state.npzomtri\", 0);",
       "user_pref(\"plugin.state.npzomtri\", 2);", nullptr, "ok", Utf8(root_ + user) + ")"},
      {"locked by the administrator", nullptr, "user_pref(\"plugin.state.npzomtri\", 2);",
       "lockPref(\"plugin.state.npzomtri\", 0);", "problem",
       "plugin.state.npzomtri 0 (locked in " + Utf8(root_ + cfg) + ")"},
  };
  for (const auto& c : cases) {
    const FoundBrowser browser = Browser("Pale Moon", IMAGE_FILE_MACHINE_I386);
    if (c.prefs) Write(L"profile\\prefs.js", c.prefs);
    if (c.user) Write(user, c.user);
    if (c.admin) {
      Write(L"Program Files\\Pale Moon\\defaults\\pref\\local-settings.js",
            "pref(\"general.config.filename\", \"mozilla.cfg\");\npref(\"general.config.obscure_value\", 0);");
      Write(cfg, std::string("// the first line\n") + c.admin);
    }
    const std::vector<CheckLine> lines = CheckBrowser(browser, pluginsKey_);
    const CheckLine* line = Find(lines, "preferences");
    ASSERT_NE(nullptr, line) << c.what << ":\n" << Lines(lines);
    EXPECT_EQ("default", line->profile) << c.what;
    EXPECT_STREQ(c.status, StatusName(line->status)) << c.what << ": " << line->detail;
    EXPECT_NE(std::string::npos, line->detail.find(c.detailPart)) << c.what << ": " << line->detail;
    TearDown();
  }
}

// The cached entry of the registered file, as the browser wrote it.
std::string CacheText(const std::string& plugins, const std::string& invalid) {
  return "Generated File. Do not edit.\n\n[HEADER]\nVersion:0.18t:$\nArch:x86-msvc:$\n\n[PLUGINS]\n" + plugins +
         "\n[INVALID]\n" + invalid;
}

std::string PluginRecord(const std::string& name, const std::string& path, int64_t modified,
                         const std::string& type) {
  return name + ":$\n" + path + ":$\n1.0.0.1:$\n" + std::to_string(modified) +
         ":0:0:0:$\nnpzomtri: a description:$\nnpzomtri:$\n1\n0:" + type + ":npzomtri: files: :$\n";
}

TEST_F(FakeBrowsers, ThePluginCacheOfTheProfile) {
  const std::wstring plugin = Copy(L"npzomtri.dll", L"a\\npzomtri.dll");
  // The browser records the full path: the key's ".." is no part of it.
  Register(kUser, root_ + L"a\\..\\a\\npzomtri.dll");
  int64_t modified = 0;
  ASSERT_TRUE(FileModifiedTime(plugin, &modified));
  const std::string path = Utf8(plugin);
  const struct {
    const char* what;
    bool written;  // false: no pluginreg.dat
    std::string content;
    const char* status;
    const char* detailPart;
  } cases[] = {
      {"no cache", false, "", "ok", "no pluginreg.dat"},
      {"marked invalid as it is now", true, CacheText("", path + ":$\n" + std::to_string(modified) + ":$\n"),
       "problem", "the browser skips it until the file changes"},
      {"marked invalid before it changed", true, CacheText("", path + ":$\n" + std::to_string(modified - 5000) + ":$\n"),
       "ok", "marked invalid for another modification time: the browser reads it again"},
      {"recorded as it is now", true, CacheText(PluginRecord("npzomtri.dll", path, modified, "application/zomtri"), ""),
       "ok", "recorded, serving application/zomtri"},
      {"recorded without the type", true,
       CacheText(PluginRecord("npzomtri.dll", path, modified, "application/x-other"), ""), "problem",
       "recorded without application/zomtri"},
      {"recorded at another time", true,
       CacheText(PluginRecord("npzomtri.dll", path, modified + 1000, "application/zomtri"), ""), "ok",
       "recorded with another modification time"},
      {"another copy recorded", true,
       CacheText(PluginRecord("npzomtri.dll", "C:\\old\\npzomtri.dll", modified, "application/zomtri"), ""),
       "warning", "records npzomtri.dll at C:\\old\\npzomtri.dll, not at "},
      {"not recorded", true, CacheText(PluginRecord("npother.dll", "C:\\o\\npother.dll", 1, "x/y"), ""), "ok",
       "not recorded yet"},
  };
  for (const auto& c : cases) {
    FoundBrowser browser = Browser("Pale Moon", IMAGE_FILE_MACHINE_I386);
    const std::wstring cache = browser.profiles.front().folder + L"\\pluginreg.dat";
    DeleteFileW(cache.c_str());
    if (c.written) Write(cache.substr(root_.size()), c.content);
    const std::vector<CheckLine> lines = CheckBrowser(browser, pluginsKey_);
    const CheckLine* line = Find(lines, "plug-in cache");
    ASSERT_NE(nullptr, line) << c.what << ":\n" << Lines(lines);
    EXPECT_EQ("default", line->profile);
    EXPECT_STREQ(c.status, StatusName(line->status)) << c.what << ": " << line->detail;
    EXPECT_NE(std::string::npos, line->detail.find(c.detailPart)) << c.what << ": " << line->detail;
  }
}

TEST(PluginCacheFile, RecordsOfBothSections) {
  const PluginCache cache = ParsePluginCache(
      CacheText(PluginRecord("npa.dll", "C:\\a\\npa.dll", 12, "application/a") +
                    PluginRecord("npb.dll", "C:\\b:c\\npb.dll", 34, "application/b"),
                "C:\\x\\npx.dll:$\n56:$\n"));
  ASSERT_EQ(2u, cache.plugins.size());
  EXPECT_EQ("npa.dll", cache.plugins[0].fileName);
  EXPECT_EQ("C:\\a\\npa.dll", cache.plugins[0].fullPath);
  EXPECT_EQ(12, cache.plugins[0].modified);
  EXPECT_EQ(std::vector<std::string>{"application/a"}, cache.plugins[0].mimeTypes);
  EXPECT_EQ("C:\\b:c\\npb.dll", cache.plugins[1].fullPath);
  EXPECT_EQ(std::vector<std::string>{"application/b"}, cache.plugins[1].mimeTypes);
  ASSERT_EQ(1u, cache.invalid.size());
  EXPECT_EQ("C:\\x\\npx.dll", cache.invalid[0].fullPath);
  EXPECT_EQ(56, cache.invalid[0].modified);
}

}  // namespace
}  // namespace npzhost::doctor
