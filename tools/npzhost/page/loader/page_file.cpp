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

// Closes the handle it is given, once.
class ScopedFile {
 public:
  explicit ScopedFile(HANDLE handle) : handle_(handle) {}
  ~ScopedFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Where the system says an opened file or folder lies, every link
// followed; "" when it cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), 0);
    if (length == 0) return L"";
    if (length < path.size()) return path.substr(0, length);
    path.assign(length + 1, L'\0');
  }
}

bool Inside(const std::wstring& path, std::wstring folder) {
  if (folder.empty() || path.empty()) return false;
  if (folder.back() != L'\\') folder += L'\\';
  return path.size() > folder.size() &&
         CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The folder's place once opened, or "" when it cannot be opened.
std::wstring FinalFolderPath(const std::wstring& folder) {
  const ScopedFile opened(CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return opened.Get() == INVALID_HANDLE_VALUE ? L"" : FinalPath(opened.Get());
}

bool ReadFileAt(const std::wstring& path, const std::wstring* insideFolder, std::string* contents,
                std::string* why, bool* outside) {
  if (IsDeviceName(path)) {
    *why = "a device name, not a file";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "a folder, not a file";
    return false;
  }
  const ScopedFile opened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  const HANDLE file = opened.Get();
  if (file == INVALID_HANDLE_VALUE) {
    *why = cli::Win32ErrorText(static_cast<LONG>(GetLastError()));
    return false;
  }
  bool read = false;
  LARGE_INTEGER size{};
  if (insideFolder && !Inside(FinalPath(file), *insideFolder)) {
    *outside = true;
  } else if (GetFileType(file) != FILE_TYPE_DISK) {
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
  return read;
}

}  // namespace

bool ReadPageFile(const std::wstring& path, std::string* contents, std::string* why) {
  bool outside = false;
  return ReadFileAt(path, nullptr, contents, why, &outside);
}

bool ReadPageFileInside(const std::wstring& folder, const std::wstring& path, std::string* contents,
                        std::string* why, bool* outside) {
  *outside = false;
  const std::wstring finalFolder = FinalFolderPath(folder);
  if (finalFolder.empty()) {
    *outside = true;
    return false;
  }
  return ReadFileAt(path, &finalFolder, contents, why, outside);
}

}  // namespace npzhost::page
