// The one allow-list entry a benchmark's page needs: made below the first
// root in HKEY_CURRENT_USER, removed again when the holder goes.
#pragma once

#include <string>

namespace npzbench {

class AllowedSiteEntry {
 public:
  AllowedSiteEntry() = default;
  ~AllowedSiteEntry();
  AllowedSiteEntry(const AllowedSiteEntry&) = delete;
  AllowedSiteEntry& operator=(const AllowedSiteEntry&) = delete;

  // False when the registry refused the key.
  bool Create(const std::string& site);

 private:
  std::string key_;  // empty until created
};

}  // namespace npzbench
