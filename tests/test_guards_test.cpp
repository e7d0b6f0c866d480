// What every test program starts from. A crash ends it at once, with a
// failure that names the test (the program runs itself for one test that
// crashes on purpose); and the allow list is empty, whatever an earlier
// program left.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/allow_list_paths.h"
#include "tests/support/allow_list_state.h"
#include "tests/support/crash_guard.h"
#include "tests/support/printing.h"

namespace npztest {
namespace {

// Run only by CrashEndsTheProgramWithAFailure, in a program of its own.
TEST(CrashGuardTest, DISABLED_CrashesOnPurpose) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// A call through a stale function pointer: the fault lies in no module.
TEST(CrashGuardTest, DISABLED_JumpsOutsideEveryModule) {
  using Function = void (*)();
  volatile uintptr_t nowhere = 0x10;
  reinterpret_cast<Function>(nowhere)();
}

struct ChildOutcome {
  bool ended = false;
  DWORD exitCode = 0;
  std::string output;
};

// Runs this program again with `arguments`, its output going to a file; a
// child that has not ended after a minute is ended here and counts as hung.
ChildOutcome RunSelf(const std::string& arguments) {
  ChildOutcome outcome;
  char self[MAX_PATH], folder[MAX_PATH], file[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, "npz", 0, file);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (output == INVALID_HANDLE_VALUE) return outcome;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::string commandLine = "\"" + std::string(self) + "\" " + arguments;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    outcome.ended = WaitForSingleObject(process.hProcess, 60 * 1000) == WAIT_OBJECT_0;
    if (!outcome.ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(output);
  HANDLE input = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read) {
      outcome.output.append(buffer, read);
    }
    CloseHandle(input);
  }
  DeleteFileA(file);
  return outcome;
}

TEST(CrashGuardTest, CrashEndsTheProgramWithAFailure) {
  const ChildOutcome child = RunSelf(
      "--gtest_filter=CrashGuardTest.DISABLED_CrashesOnPurpose --gtest_also_run_disabled_tests");
  ASSERT_TRUE(child.ended) << "the crashed program hung: " << child.output;
  EXPECT_EQ(kCrashExitCode, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("crashed: exception 0xc0000005"))
      << child.output;
  EXPECT_NE(std::string::npos, child.output.find("in CrashGuardTest.DISABLED_CrashesOnPurpose"))
      << child.output;
  // The address named whole: less its offset, the base of this program
  // (mapped where it is here; above 4 GiB in a 64-bit one).
  const size_t at = child.output.find(" at 0x");
  const size_t plus = child.output.find("+0x", at);
  ASSERT_TRUE(at != std::string::npos && plus != std::string::npos) << child.output;
  const unsigned long long address = std::stoull(child.output.substr(at + 6), nullptr, 16);
  const unsigned long long offset = std::stoull(child.output.substr(plus + 3), nullptr, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)), address - offset)
      << child.output;
}

TEST(CrashGuardTest, AFaultOutsideEveryModuleSaysSo) {
  const ChildOutcome child = RunSelf(
      "--gtest_filter=CrashGuardTest.DISABLED_JumpsOutsideEveryModule --gtest_also_run_disabled_tests");
  ASSERT_TRUE(child.ended) << "the crashed program hung: " << child.output;
  EXPECT_EQ(kCrashExitCode, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("(in no module) in CrashGuardTest.DISABLED_JumpsOutsideEveryModule"))
      << child.output;
}

bool KeyExists(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(AllowListStateTest, LeftoversAreRemovedAndNamed) {
  ClearAllowList();
  const struct {
    HKEY hive;
    const char* hiveName;
    std::string path;
  } left[] = {
      {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", std::string(kAllowListRoot) + "left.example"},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", std::string(kAllowListRoot) + "*"},
  };
  for (const auto& entry : left) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(entry.hive, (entry.path + "\\below").c_str(), 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        << entry.hiveName << "\\" << entry.path;
    RegCloseKey(key);
  }
  ::testing::internal::CaptureStdout();
  StartWithEmptyAllowList();
  const std::string said = ::testing::internal::GetCapturedStdout();
  for (const auto& entry : left) {
    EXPECT_FALSE(KeyExists(entry.hive, entry.path)) << entry.hiveName << "\\" << entry.path;
    EXPECT_NE(std::string::npos, said.find(std::string(entry.hiveName) + "\\" + entry.path))
        << said;
  }
  EXPECT_NE(std::string::npos, said.find("left by an earlier run")) << said;

  ::testing::internal::CaptureStdout();
  StartWithEmptyAllowList();
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout()) << "said something of an empty list";
}

// Failure messages show a whole address: one above 4 GiB, in a 64-bit test,
// with its upper half.
TEST(PrintingTest, HexAddressShowsTheWholePointer) {
  EXPECT_EQ(sizeof(void*) == 8 ? "0x0000000000000010" : "0x00000010",
            HexAddress(reinterpret_cast<const void*>(uintptr_t(0x10))));
  if (sizeof(void*) == 8) {
    EXPECT_EQ("0x00000003340e167e",
              HexAddress(reinterpret_cast<const void*>(uintptr_t(0x3340e167eull))));
  }
}

}  // namespace
}  // namespace npztest
