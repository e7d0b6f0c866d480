/*
 * Maps a view to its registry flag and name, tells whether the process sees two views, and asks
 * the kernel what an open key is really called. The last goes through NtQueryKey, looked up in
 * ntdll.dll at run time.
 */
#include "tools/npzhost/sites/registry_view.h"

#include <cstring>
#include <vector>

#include "tools/npzhost/common/text_encoding.h"

namespace npz::sites {

namespace {

// NtQueryKey's KeyNameInformation: the length in bytes, then the UTF-16 name.
constexpr int kKeyNameInformation = 3;
using NtQueryKeyFunction = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

}  // namespace

REGSAM ViewFlag(RegistryView view) {
  switch (view) {
    case RegistryView::k32Bit: return KEY_WOW64_32KEY;
    case RegistryView::k64Bit: return KEY_WOW64_64KEY;
    case RegistryView::kPlugin: break;
  }
  // Without a flag the registry uses the default view of the process.
  return 0;
}

const char* ViewName(RegistryView view) {
  return view == RegistryView::k64Bit ? "64-bit view" : "32-bit view";
}

bool HasTwoViews() {
  BOOL wow64 = FALSE;
  // A failed call counts as one view.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string RealKeyName(HKEY key) {
  // Through void(*)(): a cast from FARPROC straight to the real type is warned about.
  const auto query = reinterpret_cast<NtQueryKeyFunction>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey")));
  if (!query) return std::string();
  std::vector<unsigned char> buffer(4096);
  ULONG written = 0;
  // Negative status values are errors; a name that does not fit the buffer gives one too and so
  // ends as an empty string.
  if (query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
            &written) < 0) {
    return std::string();
  }
  ULONG bytes = 0;
  memcpy(&bytes, buffer.data(), sizeof bytes);
  // The reported length is checked against the room after the length field before it is used for
  // copying.
  if (bytes > buffer.size() - sizeof bytes) return std::string();
  std::wstring name(bytes / sizeof(wchar_t), L'\0');
  memcpy(&name[0], buffer.data() + sizeof bytes, bytes);
  return npzhost::cli::Utf8(name);
}

}  // namespace npz::sites
