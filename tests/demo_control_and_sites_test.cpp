// The demo companion control through real COM activation after regsvr32, and
// `npzhost sites` against the real registry of the Wine prefix.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/allow_list_paths.h"
#include "companion/companion_control.h"
#include "tools/npzhost/cli/npzhost_cli.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers

std::string Narrow(const wchar_t* text, size_t length) {
  std::string result;
  for (size_t i = 0; i < length; ++i) {
    // Each UTF-16 unit outside ASCII turns into one '?', so the result has as many characters as
    // the input and NULs inside it survive. Comparisons made through this function cannot tell two
    // non-ASCII characters apart.
    result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  return result;
}

// A null BSTR counts as an empty string: SysStringLen gives 0 for it and the loop never reads the
// pointer.
std::string Narrow(BSTR text) { return Narrow(text, SysStringLen(text)); }

// Each byte becomes one wide character with no code page applied, so callers should pass ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Frees the BSTR it holds when the test ends, whatever the outcome.
struct OwnedBstr {
  // Must be null or a real BSTR when the destructor runs. SysFreeString ignores null, but a marker
  // value left here would be freed as if it were a string.
  BSTR value = nullptr;
  ~OwnedBstr() { SysFreeString(value); }
};

bool KeyExists(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  // Any failure to open counts as absent, not just a missing key.
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Failures come back as text such as "<error 2>", so a failed comparison shows the registry's
// error code in its message. A null name reads the key's default value.
std::string ReadStringW(HKEY hive, const wchar_t* path, const wchar_t* name) {
  wchar_t buffer[1024];
  // RegGetValueW counts in bytes, not characters: 1024 wide characters are 2048 bytes here. It
  // also ends the string with a NUL, which the wcslen below relies on.
  DWORD size = sizeof buffer;
  const LONG result = RegGetValueW(hive, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size);
  if (result != ERROR_SUCCESS) return "<error " + std::to_string(result) + ">";
  return Narrow(buffer, wcslen(buffer));
}

// The class key has to vanish as a whole on unregistering. The server key below it holds the DLL
// path as its default value, and the threading model.
const wchar_t kClassKey[] = L"CLSID\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}";
const wchar_t kServerKey[] = L"CLSID\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\InprocServer32";

// The demo control DLL as ctest names it; a Unix path resolves on drive Z:.
std::wstring DemoControlPath() {
  const char* given = std::getenv("NPZ_DEMO_CONTROL");
  if (!given) return std::wstring();
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(Widen(given).c_str(), MAX_PATH, full, nullptr);
  // When the buffer is too small, GetFullPathNameW returns the size it needs, which is not below
  // MAX_PATH, and on failure it returns 0. Both cases end as an empty path, which the suite's
  // set-up reports.
  return length && length < MAX_PATH ? std::wstring(full, length) : std::wstring();
}

// Runs regsvr32 as the installer documentation tells users to; its exit code.
DWORD RunRegsvr32(const std::wstring& options, const std::wstring& dll) {
  // The quotes keep a DLL path with spaces together as one argument.
  std::wstring commandLine = L"regsvr32.exe " + options + L" \"" + dll + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line it is given, so it gets the string's own
  // mutable buffer and not a constant.
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    // The high bit keeps a failed launch from looking like exit code 0: error 2, for example, is
    // returned as 0x80000002.
    return GetLastError() | 0x80000000u;
  }
  // The registry is complete only once regsvr32 has exited, and the tests use the registration
  // straight away.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0xdeadbeef;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

// "<prefix>-<n>-<hex>" split into its counter; false if it has another form.
bool ParseChallenge(const std::string& text, const std::string& prefix, unsigned long* counter) {
  // The dash is part of the comparison, so "ciraw2-3-ff" is not taken for the prefix "ciraw": its
  // sixth character is '2' where '-' is wanted.
  if (text.compare(0, prefix.size() + 1, prefix + "-") != 0) return false;
  const char* cursor = text.c_str() + prefix.size() + 1;
  char* end = nullptr;
  *counter = std::strtoul(cursor, &end, 10);
  // For "ciraw-12-ff" the cursor stands at "12-ff" and strtoul stops at "-ff". If it has not
  // moved, there were no digits.
  if (end == cursor || *end != '-') return false;
  cursor = end + 1;
  std::strtoul(cursor, &end, 16);
  // At least one hexadecimal digit is needed and nothing may follow it. The value itself is
  // dropped, since only the form matters here.
  return end != cursor && *end == '\0';
}

// ---------------------------------------------------------------------------
// Demo companion control

// An outer object offered for aggregation; the control must refuse it before
// calling any of its methods.
struct UntouchableOuter : public IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
    ADD_FAILURE() << "outer QueryInterface called";
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ADD_FAILURE() << "outer AddRef called";
    return 2;
  }
  // The outer object lives on the test's stack, so the counts are constants and nothing is
  // deleted. Any call at all already fails the test.
  ULONG STDMETHODCALLTYPE Release() override {
    ADD_FAILURE() << "outer Release called";
    return 1;
  }
};

// The DLL is registered once for the whole suite, while COM is started and stopped around each
// test. Tests therefore share the registration but no control, and one that unregisters the class
// has to put it back before it ends.
class DemoControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dllPath_ = DemoControlPath();
    ASSERT_FALSE(dllPath_.empty()) << "NPZ_DEMO_CONTROL must name zomtridemo.dll";
    // The path is stored before this check, so the suite's teardown still unregisters when
    // regsvr32 reported an error halfway.
    ASSERT_EQ(0u, RunRegsvr32(L"/s", dllPath_)) << "regsvr32 /s " << Narrow(dllPath_.c_str(), dllPath_.size());
  }
  static void TearDownTestSuite() {
    if (!dllPath_.empty()) RunRegsvr32(L"/u /s", dllPath_);
  }
  // A single-threaded apartment matches the "Apartment" model the DLL registers, so COM hands out
  // direct pointers and not proxies. The pointer comparisons and exact reference counts below
  // depend on that. S_FALSE would mean COM was already up on this thread, and fails here.
  void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
  void TearDown() override { CoUninitialize(); }

  // Creates the control the way the plug-in does.
  npz::ICompanionControl* Create() {
    // Starts as a non-null marker, so only the HRESULT decides whether there is a control. The
    // caller gets one reference, and the tests end by checking that releasing it returns 0.
    void* control = reinterpret_cast<void*>(0xdeadbeef);
    const HRESULT hr = CoCreateInstance(npz::CLSID_CompanionControl, nullptr, CLSCTX_INPROC_SERVER,
                                        npz::IID_ICompanionControl, &control);
    EXPECT_EQ(S_OK, hr) << "CoCreateInstance";
    return SUCCEEDED(hr) ? static_cast<npz::ICompanionControl*>(control) : nullptr;
  }

  template <typename Function>
  static Function Export(const char* name) {
    // GetModuleHandleW neither loads the DLL nor adds a reference to it. COM must have loaded it
    // first, so tests call this after creating a control or fetching the class object, and get
    // null otherwise.
    HMODULE module = GetModuleHandleW(L"zomtridemo.dll");
    return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
  }

  // Static because the suite-level set-up and teardown run without a test object.
  static std::wstring dllPath_;
};

std::wstring DemoControlTest::dllPath_;

// Reads back what regsvr32 wrote. The path must equal the full path handed to it, and the
// threading model must suit the apartment that SetUp enters.
TEST_F(DemoControlTest, RegistrationNamesThisDllAsApartmentServer) {
  EXPECT_EQ(Narrow(dllPath_.c_str(), dllPath_.size()),
            ReadStringW(HKEY_CLASSES_ROOT, kServerKey, nullptr));
  EXPECT_EQ("Apartment", ReadStringW(HKEY_CLASSES_ROOT, kServerKey, L"ThreadingModel"));
}

TEST_F(DemoControlTest, HardVersionIsFixed) {
  npz::ICompanionControl* control = Create();
  ASSERT_NE(nullptr, control);
  // The second call shows that the answer does not change and that each call hands over a string
  // the caller can free.
  for (int call = 0; call < 2; ++call) {
    OwnedBstr version;
    EXPECT_EQ(S_OK, control->GetHardVersion(&version.value));
    EXPECT_EQ("1.0.0.1", Narrow(version.value)) << "call " << call;
  }
  EXPECT_EQ(0u, control->Release());
}

// Ciraw and Ciraw2 share one counter, so every challenge is fresh.
TEST_F(DemoControlTest, ChallengesAreFreshOnEveryCall) {
  npz::ICompanionControl* control = Create();
  ASSERT_NE(nullptr, control);
  struct Case {
    // A member pointer lets one loop drive both operations. The calling convention is part of its
    // type and has to match the interface's declaration.
    HRESULT (STDMETHODCALLTYPE npz::ICompanionControl::*operation)(BSTR*);
    const char* prefix;
  };
  // The mixed order is what proves the shared counter. The five calls must carry 1, 2, 3, 4 and 5;
  // with a counter for each operation, the third call, the first to Ciraw2, would carry 1 again.
  const Case cases[] = {{&npz::ICompanionControl::Ciraw, "ciraw"},
                        {&npz::ICompanionControl::Ciraw, "ciraw"},
                        {&npz::ICompanionControl::Ciraw2, "ciraw2"},
                        {&npz::ICompanionControl::Ciraw, "ciraw"},
                        {&npz::ICompanionControl::Ciraw2, "ciraw2"}};
  unsigned long expectedCounter = 1;
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    OwnedBstr challenge;
    EXPECT_EQ(S_OK, (control->*c.operation)(&challenge.value)) << c.prefix;
    const std::string text = Narrow(challenge.value);
    unsigned long counter = 0;
    EXPECT_TRUE(ParseChallenge(text, c.prefix, &counter)) << c.prefix << " returned " << text;
    // The expectation advances even when parsing failed, so one malformed challenge does not make
    // the later ones look wrong.
    EXPECT_EQ(expectedCounter++, counter) << text;
    // The whole text is compared with each earlier one, so the prefix, counter and hexadecimal
    // part together must never repeat.
    for (const std::string& earlier : seen) EXPECT_NE(earlier, text);
    seen.push_back(text);
  }
  EXPECT_EQ(0u, control->Release());
}

TEST_F(DemoControlTest, TimestampIsStoredAsACopy) {
  npz::ICompanionControl* control = Create();
  ASSERT_NE(nullptr, control);

  OwnedBstr initial;
  // The marker shows whether the getter wrote its out parameter at all, which a null start could
  // not when the answer is null too.
  initial.value = reinterpret_cast<BSTR>(0xdeadbeef);
  EXPECT_EQ(S_OK, control->get_timestamp(&initial.value));
  EXPECT_NE(reinterpret_cast<BSTR>(0xdeadbeef), initial.value);
  // If the getter left the marker in place, it is cleared here so that OwnedBstr does not free an
  // address that was never allocated.
  if (initial.value == reinterpret_cast<BSTR>(0xdeadbeef)) initial.value = nullptr;
  // Null and a zero-length string are both accepted as "no timestamp yet", as SysStringLen gives 0
  // for either.
  EXPECT_EQ(0u, SysStringLen(initial.value)) << "initial timestamp " << Narrow(initial.value);

  // The second value has a NUL in the middle, so a copy that stops at the first NUL would return
  // "a" instead of three characters. The last one checks that an empty string replaces the text
  // stored before it.
  const std::wstring values[] = {L"2024-05-01T12:00:00Z", std::wstring(L"a\0b", 3), L""};
  for (const std::wstring& value : values) {
    // Allocated by length, since SysAllocString would cut the second value at its NUL.
    BSTR argument = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    ASSERT_NE(nullptr, argument);
    EXPECT_EQ(S_OK, control->put_timestamp(argument));
    // The caller's string is its own: scribbling on it and freeing it must
    // not reach what the control stored.
    for (UINT i = 0; i < SysStringLen(argument); ++i) argument[i] = L'#';
    SysFreeString(argument);

    OwnedBstr first, second;
    EXPECT_EQ(S_OK, control->get_timestamp(&first.value));
    EXPECT_EQ(S_OK, control->get_timestamp(&second.value));
    const std::string expected = Narrow(value.data(), value.size());
    EXPECT_EQ(expected, Narrow(first.value));
    EXPECT_EQ(expected, Narrow(second.value));
    // This holds for the empty value too: two null answers would compare equal, so after a put of
    // "" the getter has to allocate an empty string each time.
    EXPECT_NE(first.value, second.value) << "each get hands out its own copy";
  }
  EXPECT_EQ(0u, control->Release());
}

TEST_F(DemoControlTest, InterfacesAndReferencesAreCounted) {
  npz::ICompanionControl* control = Create();
  ASSERT_NE(nullptr, control);
  auto canUnloadNow = Export<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow");
  ASSERT_NE(nullptr, canUnloadNow) << "zomtridemo.dll loaded and exporting DllCanUnloadNow";
  // S_FALSE tells COM to keep the DLL loaded. Unloading it now would leave the control's method
  // table pointing at unmapped code.
  EXPECT_EQ(S_FALSE, canUnloadNow()) << "with a live control";

  const IID* sameObject[] = {&IID_IUnknown, &IID_IDispatch, &npz::IID_ICompanionControl};
  for (const IID* iid : sameObject) {
    void* other = nullptr;
    EXPECT_EQ(S_OK, control->QueryInterface(*iid, &other));
    // Asking for IUnknown must give the same pointer each time under COM's identity rule. This
    // control goes further and answers all three interfaces with one pointer.
    EXPECT_EQ(static_cast<void*>(control), other);
    // The query added a reference, so the count goes from 2 back to 1, the one Create returned.
    if (other) EXPECT_EQ(1u, static_cast<IUnknown*>(other)->Release());
  }
  void* factory = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(IID_IClassFactory, &factory));
  // A refused query must also clear the out parameter, so the marker has to be gone.
  EXPECT_EQ(nullptr, factory);

  UINT typeInfoCount = 0xdeadbeef;
  EXPECT_EQ(S_OK, control->GetTypeInfoCount(&typeInfoCount));
  // Zero means that the control offers no type information through IDispatch.
  EXPECT_EQ(0u, typeInfoCount);

  EXPECT_EQ(2u, control->AddRef());
  EXPECT_EQ(1u, control->Release());
  // Drops the reference from Create, which destroys the control; the pointer must not be used
  // after this line.
  EXPECT_EQ(0u, control->Release());
  EXPECT_EQ(S_OK, canUnloadNow()) << "after the last Release";
}

TEST_F(DemoControlTest, ServerLockAndClassObjectKeepTheDllLoaded) {
  IClassFactory* factory = nullptr;
  // Takes the class object itself and not a control, so the S_FALSE below is owed to the factory
  // alone.
  ASSERT_EQ(S_OK, CoGetClassObject(npz::CLSID_CompanionControl, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  auto canUnloadNow = Export<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow");
  ASSERT_NE(nullptr, canUnloadNow);
  EXPECT_EQ(S_FALSE, canUnloadNow()) << "with a live class object";

  UntouchableOuter outer;
  void* object = reinterpret_cast<void*>(0xdeadbeef);
  // The factory has to refuse on seeing that an outer object was passed, before touching it; each
  // method of `outer` records a failure when called.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            factory->CreateInstance(&outer, npz::IID_ICompanionControl, &object));
  EXPECT_EQ(nullptr, object);
  object = reinterpret_cast<void*>(0xdeadbeef);
  // No outer object this time, but an interface the control lacks. Anything the factory creates on
  // the way must be released again, or the S_OK expected from DllCanUnloadNow at the end of the
  // lock checks would not come.
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);

  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  // With the factory gone and no control alive, the server lock is the only thing left that can
  // hold the DLL.
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(S_FALSE, canUnloadNow()) << "with the server locked";
  // LockServer counts for the module, not for the factory it was called on.
  ASSERT_EQ(S_OK, CoGetClassObject(npz::CLSID_CompanionControl, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // Undoes the lock through a newly fetched class object.
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  EXPECT_EQ(0u, factory->Release());
  // Needs all the counts back at zero: the lock, both class objects, and whatever the two refused
  // CreateInstance calls made.
  EXPECT_EQ(S_OK, canUnloadNow()) << "unlocked, nothing alive";

  auto getClassObject = Export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      "DllGetClassObject");
  ASSERT_NE(nullptr, getClassObject);
  object = reinterpret_cast<void*>(0xdeadbeef);
  // An interface id stands in as a class id the DLL does not serve. Both are GUIDs, so this
  // compiles, and the DLL has to refuse it and clear the out parameter.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(IID_IDispatch, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);
}

// Calls the registration exports directly, where the suite's set-up goes through regsvr32. The
// class is missing for part of this test and is registered again before the end, because the tests
// that follow create the control through COM.
TEST_F(DemoControlTest, UnregisterRemovesTheClassAndRegisterRestoresIt) {
  // Load the DLL by path so both exports are at hand without COM.
  HMODULE module = LoadLibraryW(dllPath_.c_str());
  ASSERT_NE(nullptr, module) << "LoadLibraryW " << GetLastError();
  auto unregisterServer =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllUnregisterServer"));
  auto registerServer =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllRegisterServer"));
  // Both exports are checked before the first is called, so a missing one stops the test while the
  // class is still registered.
  ASSERT_NE(nullptr, unregisterServer);
  ASSERT_NE(nullptr, registerServer);

  EXPECT_EQ(S_OK, unregisterServer());
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &key))
      << "the whole class key is gone";
  void* control = reinterpret_cast<void*>(0xdeadbeef);
  // Asks COM as well as the registry, so the class is shown to be gone for clients too.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(npz::CLSID_CompanionControl, nullptr,
                                                  CLSCTX_INPROC_SERVER,
                                                  npz::IID_ICompanionControl, &control));
  EXPECT_EQ(S_OK, unregisterServer()) << "unregistering twice is not an error";

  EXPECT_EQ(S_OK, registerServer());
  EXPECT_EQ(Narrow(dllPath_.c_str(), dllPath_.size()),
            ReadStringW(HKEY_CLASSES_ROOT, kServerKey, nullptr));
  npz::ICompanionControl* created = Create();
  ASSERT_NE(nullptr, created);
  // The control has to go before FreeLibrary, since its Release runs code inside the DLL.
  EXPECT_EQ(0u, created->Release());
  FreeLibrary(module);
}

// ---------------------------------------------------------------------------
// npzhost sites

constexpr auto& kRoot = npztest::kAllowListRoot;
// Both roots are bound as references to keep their array type. As a plain pointer, `sizeof kRoot`
// further down would give the size of a pointer and not the length of the text.
constexpr auto& kRootWow64 = npztest::kAllowListRootWow64;

// Pairs the options that make the tool pick a place with the hive and root where the test looks
// for the result. The root ends in a backslash, so root + name is the full path of an entry's key.
struct Place {
  std::vector<std::string> options;
  HKEY hive;
  const char* hiveName;
  const char* root;
};

// The places the tool writes in a 64-bit Wine prefix. The other two are
// refused there: --machine --wow64 is --machine again in the 32-bit view,
// and a key below HKCU\Software\Wow6432Node would make Wine hide all of
// HKCU\Software from 32-bit programs.
const Place kPlaces[] = {
    {{}, HKEY_CURRENT_USER, "HKEY_CURRENT_USER", kRoot},
    {{"--machine"}, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", kRoot},
};
// Kept apart from kPlaces, so the loops that expect a successful edit, and the cleanup, do not run
// over them.
const Place kRefusedPlaces[] = {
    {{"--wow64"}, HKEY_CURRENT_USER, "HKEY_CURRENT_USER", kRootWow64},
    {{"--machine", "--wow64"}, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", kRootWow64},
};

std::string Describe(const Place& place) {
  return std::string(place.hiveName) + "\\" + place.root;
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Lets a failed expectation print the exit code and both streams with a plain `<< outcome`.
std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
  return stream << "code " << outcome.code << ", out [" << outcome.out << "], err ["
                << outcome.err << "]";
}

// Runs the tool's command line inside this process and captures its output. Options go right after
// the verb: {"add", "x"} with {"--machine"} becomes sites add --machine x. Without a verb they
// follow "sites" directly.
Outcome Sites(std::vector<std::string> args, const std::vector<std::string>& options = {}) {
  args.insert(args.begin() + (args.empty() ? 0 : 1), options.begin(), options.end());
  args.insert(args.begin(), "sites");
  std::ostringstream out, err;
  const int code = npzhost::RunNpzhost(args, out, err);
  return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A newline at the end adds no empty last line, so one line of output counts as one whether or
  // not it ends in a newline.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Matches whole lines, so "sites-test" is not found inside "sites-test.npz.example".
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& each : Lines(text)) {
    if (each == line) return true;
  }
  return false;
}

// Names used only by these tests; each test starts from an empty list (the
// test main sees to that) and clears every place of them afterwards.
class SitesCommandTest : public ::testing::Test {
 protected:
  static std::vector<std::string> TestNames() {
    // A name that a new test adds belongs in this list, or it stays in the registry when the test
    // fails. "*" and "--machine" are not in it: the tests using them remove those entries through
    // the tool.
    return {"sites-test.npz.example", "sites-test-second.npz.example", "Sites-Test-MiXeD.Npz.Example",
            "*.sites-test.npz.example", "sites-test", "xn--sites-test-t-lebb.example"};
  }
  static void Clear() {
    for (const Place& place : kPlaces) {
      for (const std::string& name : TestNames()) {
        // The result is ignored because most of these keys do not exist after a given test.
        RegDeleteTreeA(place.hive, (place.root + name).c_str());
      }
    }
  }
  void TearDown() override { Clear(); }
};

// Walks one name through its whole life in each place: added, listed, added again, removed,
// removed again. Adding twice is a success with a remark, exit code 0, while removing a name that
// is not there exits with 1.
TEST_F(SitesCommandTest, AddListRemoveWorkOnExactlyTheChosenPlace) {
  const std::string name = "sites-test.npz.example";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(Describe(place));
    const Outcome added = Sites({"add", name}, place.options);
    EXPECT_EQ(0, added.code) << added;
    EXPECT_EQ("", added.err);
    EXPECT_TRUE(KeyExists(place.hive, place.root + name))
        << "RegOpenKeyExA(" << Describe(place) << name << ")";
    // Within one hive a 32-bit process may see both roots as one key (the
    // registry's redirection links them); the other hive must stay untouched.
    for (const Place& other : kPlaces) {
      // The two places have different hives, so this skips only the place being tested.
      if (other.hive == place.hive) continue;
      EXPECT_FALSE(KeyExists(other.hive, other.root + name))
          << "RegOpenKeyExA(" << Describe(other) << name << ")";
    }

    const Outcome listed = Sites({"list"}, place.options);
    EXPECT_EQ(0, listed.code) << listed;
    EXPECT_TRUE(HasLine(listed.out, name)) << listed;

    const Outcome again = Sites({"add", name}, place.options);
    EXPECT_EQ(0, again.code) << again;
    EXPECT_NE(std::string::npos, again.out.find("already listed")) << again;

    const Outcome removed = Sites({"remove", name}, place.options);
    EXPECT_EQ(0, removed.code) << removed;
    EXPECT_FALSE(KeyExists(place.hive, place.root + name));
    EXPECT_FALSE(HasLine(Sites({"list"}, place.options).out, name));

    const Outcome missing = Sites({"remove", name}, place.options);
    EXPECT_EQ(1, missing.code) << missing;
    EXPECT_NE(std::string::npos, missing.err.find("is not listed")) << missing;
  }
}

// The plug-in folds no case and converts nothing, so the tool stores and
// lists ASCII names as given, "*" and look-alike patterns included; an
// international name is stored in the ASCII form browsers give the page.
TEST_F(SitesCommandTest, NamesAreStoredAsGiven) {
  // `given` is what the user types and `name` the key expected for it. They differ only in the
  // last row, where the UTF-8 letters outside ASCII must be stored in their "xn--" form.
  const struct {
    std::string given;
    std::string name;
  } names[] = {{"Sites-Test-MiXeD.Npz.Example", "Sites-Test-MiXeD.Npz.Example"},
               {"*.sites-test.npz.example", "*.sites-test.npz.example"},
               {"sites-test", "sites-test"},
               {"sites-test-\xc3\xa9t\xc3\xa9.example", "xn--sites-test-t-lebb.example"}};
  for (const auto& [given, name] : names) {
    SCOPED_TRACE(given);
    const Outcome added = Sites({"add", given});
    EXPECT_EQ(0, added.code) << added;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kRoot + name));
    // Compares two yes-or-no answers: the remark about wildcards must appear exactly when the name
    // has a '*' in it. "*.sites-test.npz.example" gets it and the other three must not.
    EXPECT_EQ(name.find('*') != std::string::npos,
              added.out.find("only \"*\" is a wildcard") != std::string::npos)
        << added;
    EXPECT_TRUE(HasLine(Sites({"list"}).out, name)) << Sites({"list"});
  }
  // Entries are whole key names: the list holds no partial or extra lines for them.
  const Outcome listed = Sites({"list"});
  for (const std::string& line : Lines(listed.out)) {
    // A backslash would mean that a registry path was printed where the entry's bare name belongs.
    EXPECT_EQ(std::string::npos, line.find('\\')) << "entry line " << line;
  }
}

TEST_F(SitesCommandTest, WildcardEntryIsAnOrdinaryKey) {
  // "*" may belong to someone else's setup: only touch it if it is absent.
  const std::string path = std::string(kRoot) + "*";
  if (KeyExists(HKEY_CURRENT_USER, path)) GTEST_SKIP() << "a \"*\" entry already exists";
  const Outcome added = Sites({"add", "*"});
  EXPECT_EQ(0, added.code) << added;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path));
  // A lone "*" really is the wildcard, so it is added without the remark that
  // "*.sites-test.npz.example" gets.
  EXPECT_EQ(std::string::npos, added.out.find("note:")) << added;
  const Outcome removed = Sites({"remove", "*"});
  EXPECT_EQ(0, removed.code) << removed;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
}

// A refusal has to come before the registry is touched, for both verbs and in both places, with
// exit code 2, nothing on the output stream and one line of error.
TEST_F(SitesCommandTest, RefusedNamesTouchNothing) {
  struct Case {
    std::string name;
    std::string reason;
    std::string wouldCreate;  // the key such a name would reach, checked to stay absent
  };
  // The explicit lengths keep the NULs: "sites-test", one NUL and ".evil" make 16 bytes. A
  // registry call taking a C string would stop at the NUL and reach "sites-test", so that key must
  // stay absent. Where no key is given, the name would lead to the root itself, which may well
  // exist.
  const Case cases[] = {
      {"", "empty", ""},
      {"sites-test\\sub", "backslash", "sites-test"},
      {"\\", "backslash", ""},
      {std::string("sites-test\0.evil", 16), "NUL", "sites-test"},
      {std::string("\0", 1), "NUL", ""},
  };
  for (const Case& c : cases) {
    for (const char* verb : {"add", "remove"}) {
      for (const Place& place : kPlaces) {
        SCOPED_TRACE(std::string(verb) + " [" + c.name + "] in " + Describe(place));
        const Outcome refused = Sites({verb, c.name}, place.options);
        EXPECT_EQ(2, refused.code) << refused;
        EXPECT_EQ("", refused.out);
        EXPECT_EQ(1u, Lines(refused.err).size()) << refused;
        EXPECT_NE(std::string::npos, refused.err.find("refused")) << refused;
        EXPECT_NE(std::string::npos, refused.err.find(c.reason)) << refused;
        if (!c.wouldCreate.empty()) {
          EXPECT_FALSE(KeyExists(place.hive, place.root + c.wouldCreate));
        }
      }
    }
  }
}

// Covers a missing verb, an unknown verb, missing and surplus operands, an unknown option, and an
// option placed before the verb. Each must exit with 2 and print a single line.
TEST_F(SitesCommandTest, BadArgumentsAreOneLineNamingTheCommandAndTheWord) {
  const struct {
    std::vector<std::string> args;
    const char* command;  // where the words went wrong
    const char* named;
  } cases[] = {
      {{}, "npzhost sites", "a verb is needed"},
      {{"frobnicate"}, "npzhost sites", "frobnicate"},
      {{"add"}, "npzhost sites add", "NAME is required"},
      {{"remove"}, "npzhost sites remove", "NAME is required"},
      {{"check"}, "npzhost sites check", "HOST is required"},
      {{"check", "a.example", "b.example"}, "npzhost sites check", "HOST"},
      {{"import"}, "npzhost sites import", "FILE is required"},
      {{"list", "a.example"}, "npzhost sites list", "a.example"},
      {{"list", "--bogus"}, "npzhost sites list", "--bogus"},
      {{"--machine"}, "npzhost sites", "--machine"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets keep the words apart in failure messages, and an empty argument list shows as
    // nothing.
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    const Outcome outcome = Sites(c.args);
    EXPECT_EQ(2, outcome.code) << joined << ": " << outcome;
    EXPECT_EQ("", outcome.out) << joined;
    // Has to be fatal, because the next statement takes the first line.
    ASSERT_EQ(1u, Lines(outcome.err).size()) << joined << ": " << outcome;
    const std::string line = Lines(outcome.err)[0];
    // Position 0 means that the line starts with the command whose arguments were wrong.
    EXPECT_EQ(0u, line.find(std::string(c.command) + ": ")) << joined << ": " << outcome;
    const std::string hint = " (" + std::string(c.command) + " --help for usage)";
    // The hint must end the line: its last occurrence has to begin exactly its own length before
    // the end.
    EXPECT_EQ(line.size() - hint.size(), line.rfind(hint)) << joined << ": " << outcome;
    EXPECT_NE(std::string::npos, line.find(c.named)) << joined << ": " << outcome;
  }
}

// Bulk edits are all or nothing on refusal; a missing name fails only itself.
TEST_F(SitesCommandTest, SeveralNamesAtOnce) {
  // The first name is valid and still must not be stored, because the URL beside it is refused.
  // The error also proposes the host taken from the URL, as "add sites-test".
  const Outcome refused = Sites({"add", "sites-test.npz.example", "https://sites-test/", "sites-test"});
  EXPECT_EQ(2, refused.code) << refused;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "sites-test.npz.example"));
  EXPECT_NE(std::string::npos, refused.err.find("add sites-test")) << refused;

  const Outcome added = Sites({"add", "sites-test.npz.example", "sites-test-second.npz.example"});
  EXPECT_EQ(0, added.code) << added;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "sites-test-second.npz.example"));

  // The name in the middle was never added. It gives exit code 1 and its own message, yet the
  // names before and after it are still removed.
  const Outcome removed =
      Sites({"remove", "sites-test.npz.example", "sites-test", "sites-test-second.npz.example"});
  EXPECT_EQ(1, removed.code) << removed;
  // sizeof counts the NUL that ends the root, so subtracting 2 drops that and the trailing
  // backslash; messages show the root without it.
  EXPECT_TRUE(HasLine(removed.err, "sites-test is not listed in HKEY_CURRENT_USER\\" +
                                       std::string(kRoot).substr(0, sizeof kRoot - 2)))
      << removed;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "sites-test.npz.example"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "sites-test-second.npz.example"));
}

TEST_F(SitesCommandTest, PlacesThatWouldBreakOrRepeatAKeyAreRefused) {
  const std::string name = "sites-test.npz.example";
  const struct {
    const Place& place;
    const char* why;
  } cases[] = {{kRefusedPlaces[0], "Wine redirect"}, {kRefusedPlaces[1], "same key as --machine"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.place));
    const Outcome refused = Sites({"add", name}, c.place.options);
    EXPECT_EQ(2, refused.code) << refused;
    EXPECT_NE(std::string::npos, refused.err.find(c.why)) << refused;
    // These are the two keys the refused options would have written. The tool describes --machine
    // --wow64 as the same key as --machine, so that case is looked for below the plain root.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kRoot) + name));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kRootWow64) + name));
  }
}

// --json: one object per name, with what the text says in fields.
TEST_F(SitesCommandTest, JsonLinesCarryResultPlaceAndWarnings) {
  // Two names go in, but only the refused one is reported. With --json the refusal goes to the
  // output stream, where the text form uses the error stream.
  const Outcome refused = Sites({"add", "--json", "sites-test", "https://sites-test.npz.example/"});
  EXPECT_EQ(2, refused.code) << refused;
  ASSERT_EQ(1u, Lines(refused.out).size()) << refused;
  const nlohmann::json refusal = nlohmann::json::parse(Lines(refused.out)[0]);
  EXPECT_EQ("refused", refusal["result"]) << refusal;
  EXPECT_NE(std::string::npos, refusal["why"].get<std::string>().find("add sites-test.npz.example"))
      << refusal;

  // The same name twice in one call: the second object already sees what the first one did, and
  // the exit code stays 0.
  const Outcome added = Sites({"add", "--json", "--machine", "sites-test", "sites-test"});
  EXPECT_EQ(0, added.code) << added;
  const std::vector<std::string> lines = Lines(added.out);
  ASSERT_EQ(2u, lines.size()) << added;
  const nlohmann::json first = nlohmann::json::parse(lines[0]);
  const nlohmann::json second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ("added", first["result"]) << first;
  EXPECT_EQ("already listed", second["result"]) << second;
  EXPECT_EQ("HKEY_LOCAL_MACHINE", first["place"]["hive"]) << first;
  EXPECT_EQ("first", first["place"]["root"]) << first;
  EXPECT_EQ("32-bit", first["place"]["view"]) << first;
  // The one warning is about "sites-test" having no dot, which makes it a single label.
  ASSERT_EQ(1u, first["warnings"].size()) << first;
  EXPECT_NE(std::string::npos, first["warnings"][0].get<std::string>().find("single label"));

  const Outcome listed = Sites({"list", "--json", "--machine"});
  // Unlike add and remove, list prints one JSON document, so the whole output is parsed at once.
  const nlohmann::json list = nlohmann::json::parse(listed.out);
  EXPECT_NE(list["entries"].end(),
            std::find(list["entries"].begin(), list["entries"].end(), "sites-test"))
      << list;

  const Outcome removed = Sites({"remove", "--json", "--machine", "sites-test", "sites-test"});
  // The first removal works and the second finds nothing, and one missing name is enough for exit
  // code 1.
  EXPECT_EQ(1, removed.code) << removed;
  ASSERT_EQ(2u, Lines(removed.out).size()) << removed;
  EXPECT_EQ("removed", nlohmann::json::parse(Lines(removed.out)[0])["result"]);
  EXPECT_EQ("not listed", nlohmann::json::parse(Lines(removed.out)[1])["result"]);
}

// What `sites check` answers comes from the registry as the plug-in reads it.
TEST_F(SitesCommandTest, CheckNamesTheEntryThatAllows) {
  // Stored for the machine and not the user, so the answer below has to name the second place that
  // is searched.
  ASSERT_EQ(0, Sites({"add", "sites-test.npz.example"}, {"--machine"}).code);
  const Outcome allowed = Sites({"check", "www.sites-test.npz.example"});
  EXPECT_EQ(0, allowed.code) << allowed;
  // The whole line is compared, the place number and the count of registry opens included, so a
  // change in the search order or in the number of lookups shows up here.
  EXPECT_TRUE(HasLine(allowed.out,
                      "allowed: \"www.sites-test.npz.example\" by the entry "
                      "\"sites-test.npz.example\" in HKEY_LOCAL_MACHINE\\" +
                          std::string(kRoot).substr(0, sizeof kRoot - 2) +
                          " (32-bit view) (place 2 of 4; 6 registry opens)"))
      << allowed;
  const Outcome json = Sites({"check", "--json", "www.sites-test.npz.example"});
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_EQ("sites-test.npz.example", answer["entry"]) << answer;
  EXPECT_EQ("HKEY_LOCAL_MACHINE", answer["place"]["hive"]) << answer;
  EXPECT_EQ("first", answer["place"]["root"]) << answer;
  EXPECT_EQ("32-bit", answer["place"]["view"]) << answer;

  ASSERT_EQ(0, Sites({"remove", "sites-test.npz.example"}, {"--machine"}).code);
  // With the entry gone the same host is refused. The answer is still printed on the output
  // stream, and only the exit code changes to 1.
  const Outcome refused = Sites({"check", "www.sites-test.npz.example"});
  EXPECT_EQ(1, refused.code) << refused;
  EXPECT_NE(std::string::npos, refused.out.find("not allowed")) << refused;
}

TEST_F(SitesCommandTest, NameAfterDoubleDashMayLookLikeAnOption) {
  // Everything after "--" is a name, so "--machine" becomes an entry in the user's hive and does
  // not choose the machine's.
  const Outcome added = Sites({"add", "--", "--machine"});
  EXPECT_EQ(0, added.code) << added;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "--machine"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kRoot) + "--machine"));
  EXPECT_EQ(0, Sites({"remove", "--", "--machine"}).code);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kRoot) + "--machine"));
}

// The machine's first root, when no other setup holds entries there; its
// absence and its emptiness are both reported in words.
TEST_F(SitesCommandTest, ListSaysWhenThereIsNoListOrNoEntry) {
  const std::string root = std::string(kRoot).substr(0, sizeof kRoot - 2);
  const std::string display = "HKEY_LOCAL_MACHINE\\" + root + " (32-bit view)";
  HKEY key = nullptr;
  // Opened only to count its entries, and closed again before the key is deleted. If the key
  // cannot be opened, the test goes straight on to the message about a missing list.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD subkeys = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // Entries made by somebody else must survive, so the test gives up here and does not delete
    // the key.
    if (subkeys) GTEST_SKIP() << display << " holds entries of another setup";
    // RegDeleteKeyA refuses a key that has subkeys, which the count above has already ruled out.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, root.c_str()));
  }

  Outcome listed = Sites({"list", "--machine"});
  EXPECT_EQ(0, listed.code) << listed;
  EXPECT_EQ("no allow list at " + display + "\n", listed.out);

  // Creates the root with no entries, which the tool has to report differently from a root that
  // does not exist. The empty key stays behind, and a later run finds it and deletes it first.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, 0,
                                           KEY_READ, nullptr, &key, nullptr));
  RegCloseKey(key);
  listed = Sites({"list", "--machine"});
  EXPECT_EQ(0, listed.code) << listed;
  EXPECT_EQ("the allow list at " + display + " is empty\n", listed.out);
}

}  // namespace
