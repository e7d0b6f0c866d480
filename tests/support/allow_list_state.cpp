/*
 * Empties the registry allow list as a test starts and writes entries for tests that need them. A
 * listener registered with googletest triggers the clearing, which walks both roots in both hives
 * and prints what it found. AllowedSites works on its own: it remembers the path of each key it
 * wrote, so that Clear can delete those keys again.
 */
#include "tests/support/allow_list_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/allow_list_paths.h"

namespace npztest {

namespace {

// Collects the names first and leaves deleting to the caller: RegEnumKeyExA goes by index, so
// removing keys during the walk would shift the rest and skip some. A root that cannot be opened
// counts as empty.
std::vector<std::string> EntriesBelow(HKEY hive, const std::string& root) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  const std::string path = root.substr(0, root.size() - 1);  // without the last backslash
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[MAX_PATH + 1];
  for (DWORD index = 0;; ++index) {
    // RegEnumKeyExA overwrites this with the length of the name it found, so the full buffer size
    // has to be set again for the next one.
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

std::vector<std::string> ClearAllowList() {
  const struct {
    HKEY hive;
    const char* name;
  } hives[] = {{HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
               {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}};
  std::vector<std::string> removed;
  for (const auto& hive : hives) {
    for (const char* root : {kAllowListRoot, kAllowListRootWow64}) {
      for (const std::string& name : EntriesBelow(hive.hive, root)) {
        // Deletes the whole tree, because RegDeleteKeyA refuses a key that still has subkeys.
        const LONG result = RegDeleteTreeA(hive.hive, (root + name).c_str());
        removed.push_back(std::string(hive.name) + "\\" + root + name);
        if (result != ERROR_SUCCESS) {
          removed.back() += " (not removed: error " + std::to_string(result) + ")";
        }
      }
    }
  }
  return removed;
}

namespace {

class EmptyAllowListAtEveryStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { StartWithEmptyAllowList(); }
};

}  // namespace

void StartEveryTestWithEmptyAllowList() {
  // The listener list owns what it is given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new EmptyAllowListAtEveryStart);
}

void StartWithEmptyAllowList() {
  const std::vector<std::string> removed = ClearAllowList();
  if (removed.empty()) return;
  std::printf("note: %u allow-list %s left by an earlier run, removed:\n",
              static_cast<unsigned>(removed.size()), removed.size() == 1 ? "entry" : "entries");
  for (const std::string& entry : removed) std::printf("  %s\n", entry.c_str());
  std::fflush(stdout);
}

void AllowedSites::Allow(const std::string& name) {
  const std::string key = std::string(kAllowListRoot) + name;
  HKEY handle = nullptr;
  // A failed assertion returns from Allow, so keys_ receives no path whose key could not be opened
  // or created.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                                           KEY_WRITE, nullptr, &handle, nullptr))
      << "RegCreateKeyExA(" << key << ")";
  RegCloseKey(handle);
  keys_.push_back(key);
}

void AllowedSites::Clear() {
  for (const std::string& key : keys_) RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  keys_.clear();
}

}  // namespace npztest
