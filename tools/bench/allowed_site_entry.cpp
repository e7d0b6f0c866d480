/*
 * Makes a registry key for one site below the allow-list root and deletes it when its holder is
 * destroyed.
 */
#include "tools/bench/allowed_site_entry.h"

#include <windows.h>

#include "module/site/allow_list_roots.h"

namespace npzbench {

bool AllowedSiteEntry::Create(const std::string& site) {
  const std::string key = std::string(npz::kAllowListRoot) + site;
  HKEY created = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(created);
  // Set only on success, so a refused first Create leaves the destructor nothing to delete.
  key_ = key;
  return true;
}

AllowedSiteEntry::~AllowedSiteEntry() {
  if (!key_.empty()) RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
}

}  // namespace npzbench
