/*
 * Writes a report's text to a ".partial" file beside its target, then renames that file over the
 * target. ScopedFile closes the handle on every way out, and a failure comes back as text with the
 * system's message.
 */
#include "tools/npzhost/page/suite/report_file.h"

#include <windows.h>

#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/text_escape.h"

namespace npzhost::page {

namespace {

class ScopedFile {
 public:
  explicit ScopedFile(HANDLE file) : file_(file) {}
  ~ScopedFile() { Close(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  HANDLE Get() const { return file_; }
  bool Close() {
    // The handle is reset after the first close, so the destructor does nothing after an explicit
    // Close, and a file that never opened counts as closed.
    const bool closed = file_ == INVALID_HANDLE_VALUE || CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE file_;
};

}  // namespace

std::string ReportFile::Replace(const std::string& text) const {
  const std::wstring path = cli::Wide(path_);
  const std::wstring partial = path + L".partial";
  ScopedFile file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto failed = [&](DWORD error) {
    return "cannot write " + cli::EscapeControls(path_) + ": " + cli::SystemMessage(error);
  };
  if (file.Get() == INVALID_HANDLE_VALUE) return failed(GetLastError());
  DWORD written = 0;
  // A short write counts as a failure. Close belongs to the test because the file is opened
  // without sharing, and an open handle would block the rename below.
  if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !file.Close()) {
    // Read before DeleteFileW, which may replace the thread's last error.
    const DWORD error = GetLastError();
    DeleteFileW(partial.c_str());
    return failed(error);
  }
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileW(partial.c_str());
    return failed(error);
  }
  return std::string();
}

}  // namespace npzhost::page
