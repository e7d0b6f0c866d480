// The allow list every test starts from: empty. A test program that crashed
// may have left entries behind, which would allow pages the next program
// expects to be refused.
#pragma once

#include <string>
#include <vector>

namespace npztest {

// Removes every entry below both roots in both hives; the entries it found,
// as "HKEY_CURRENT_USER\<root><name>", with the error of any it could not
// remove.
std::vector<std::string> ClearAllowList();

// Clears the list and says on the test's output which leftovers it removed,
// if there were any.
void StartWithEmptyAllowList();

// For a test main, before RUN_ALL_TESTS: every test then starts, before its
// fixture's SetUp, with StartWithEmptyAllowList.
void StartEveryTestWithEmptyAllowList();

// The entries a test allows below the first root in HKEY_CURRENT_USER,
// removed again by Clear or when the holder goes.
class AllowedSites {
 public:
  AllowedSites() = default;
  ~AllowedSites() { Clear(); }
  AllowedSites(const AllowedSites&) = delete;
  AllowedSites& operator=(const AllowedSites&) = delete;

  // Fails the test when the registry refuses the key.
  void Allow(const std::string& name);
  void Clear();

 private:
  std::vector<std::string> keys_;
};

}  // namespace npztest
