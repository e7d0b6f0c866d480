#include "tools/npzhost/page/loader/page_file.h"

#include <windows.h>

#include <cwctype>

#include "tools/npzhost/common/system_message.h"

namespace npzhost::page {

namespace {

// The leaf's name before its first dot, as the system compares it with the
// reserved device names (trailing blanks and dots do not count).
bool IsDeviceName(const std::wstring& path) {
  if (path.rfind(L"\\\\.\\", 0) == 0 || path.rfind(L"\\\\?\\GLOBALROOT", 0) == 0) return true;
  const size_t slash = path.find_last_of(L"\\/:");
  std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
         base[3] >= L'0' && base[3] <= L'9';
}

}  // namespace

bool ReadPageFile(const std::wstring& path, std::string* contents, std::string* why) {
  if (IsDeviceName(path)) {
    *why = "a device name, not a file";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "a folder, not a file";
    return false;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = cli::Win32ErrorText(static_cast<LONG>(GetLastError()));
    return false;
  }
  bool read = false;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *why = "not a regular file";
  } else if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) {
    *why = "too large";
  } else {
    contents->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    read = contents->empty() ||
           (ReadFile(file, &(*contents)[0], static_cast<DWORD>(contents->size()), &done, nullptr) &&
            done == contents->size());
    if (!read) *why = cli::Win32ErrorText(static_cast<LONG>(GetLastError()));
  }
  CloseHandle(file);
  return read;
}

}  // namespace npzhost::page
