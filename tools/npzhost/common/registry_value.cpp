/*
 * Reads a registry string in two queries, the first for type and size, the second for the data,
 * then trims and expands it.
 */
#include "tools/npzhost/common/registry_value.h"

namespace npzhost::cli {

bool ReadStringValue(HKEY key, const wchar_t* name, std::wstring* value) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // The extra element leaves room for an odd byte count, which the division rounds down.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
    // An expansion that fails or does not fit in MAX_PATH leaves the text unexpanded.
    if (length && length <= MAX_PATH) text = expanded;
  }
  *value = text;
  return !text.empty();
}

}  // namespace npzhost::cli
