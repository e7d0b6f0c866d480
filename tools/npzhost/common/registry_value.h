// Reads a string value the way Windows' own readers do: REG_SZ as it is,
// REG_EXPAND_SZ with its environment variables expanded.
#pragma once

#include <windows.h>

#include <string>

namespace npzhost::cli {

// False when the value is missing, of another type, or empty. `name` null
// reads the key's default value.
bool ReadStringValue(HKEY key, const wchar_t* name, std::wstring* value);

}  // namespace npzhost::cli
