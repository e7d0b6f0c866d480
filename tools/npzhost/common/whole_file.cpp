#include "tools/npzhost/common/whole_file.h"

namespace npzhost::cli {

LONG ReadWholeFile(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<LONG>(GetLastError());
  bytes->clear();
  char buffer[64 * 1024];
  DWORD read = 0;
  LONG result = ERROR_SUCCESS;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      result = static_cast<LONG>(GetLastError());
      break;
    }
    if (read == 0) break;
    bytes->append(buffer, read);
  }
  CloseHandle(file);
  return result;
}

LONG WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<LONG>(GetLastError());
  DWORD written = 0;
  LONG result = ERROR_SUCCESS;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    result = static_cast<LONG>(GetLastError());
  } else if (written != bytes.size()) {
    result = ERROR_WRITE_FAULT;
  }
  if (!CloseHandle(file) && result == ERROR_SUCCESS) result = static_cast<LONG>(GetLastError());
  return result;
}

}  // namespace npzhost::cli
