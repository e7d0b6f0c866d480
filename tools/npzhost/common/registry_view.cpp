#include "tools/npzhost/common/registry_view.h"

#include <cstring>
#include <vector>

#include "host/platform_probe.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

namespace {

// ntdll's NtQueryKey and the layout of its KeyNameInformation answer.
using NtQueryKeyFunction = LONG(NTAPI*)(HANDLE key, int infoClass, void* info, ULONG size,
                                        ULONG* needed);
constexpr int kKeyNameInformation = 3;
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);

// "\REGISTRY\MACHINE\SOFTWARE\...", as the kernel names the key.
std::optional<std::wstring> KernelKeyName(HKEY key) {
  // Looked up at run time, so a missing export gives an empty answer. The step through void*
  // avoids a direct cast between unrelated function types.
  const auto query = reinterpret_cast<NtQueryKeyFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  if (!query) return std::nullopt;
  std::vector<BYTE> info(1024);
  ULONG needed = 0;
  LONG status = query(key, kKeyNameInformation, info.data(), static_cast<ULONG>(info.size()), &needed);
  // Both statuses mean the 1024 bytes were too few; `needed` then holds the full size, and one
  // retry follows.
  if (status == kStatusBufferTooSmall || status == kStatusBufferOverflow) {
    info.resize(needed);
    status = query(key, kKeyNameInformation, info.data(), static_cast<ULONG>(info.size()), &needed);
  }
  if (status != 0) return std::nullopt;
  // The answer is a ULONG byte count followed by the characters, with no terminator, so the length
  // must come from the count. It is checked against the buffer before the name is read.
  ULONG bytes = 0;
  std::memcpy(&bytes, info.data(), sizeof bytes);
  if (bytes > info.size() - sizeof bytes) return std::nullopt;
  return std::wstring(reinterpret_cast<const wchar_t*>(info.data() + sizeof bytes),
                      bytes / sizeof(wchar_t));
}

// "\REGISTRY\MACHINE\X" -> "HKEY_LOCAL_MACHINE\X"; "\REGISTRY\USER\<sid>\X" -> "HKEY_CURRENT_USER\X".
std::string HiveForm(const std::string& name) {
  // The trailing backslashes mean that a bare hive root matches neither prefix and is returned as
  // the kernel wrote it.
  static const std::string kMachine = "\\registry\\machine\\", kUser = "\\registry\\user\\";
  if (StartsWithNoCase(name, kMachine)) {
    return "HKEY_LOCAL_MACHINE\\" + name.substr(kMachine.size());
  }
  if (StartsWithNoCase(name, kUser)) {
    const size_t afterSid = name.find('\\', kUser.size());
    if (afterSid != std::string::npos) return "HKEY_CURRENT_USER" + name.substr(afterSid);
  }
  return name;
}

}  // namespace

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  // A failed query counts as not running under Wow64.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

const char* ViewName(RegistryView view) {
  switch (view) {
    case RegistryView::kShared: return "shared";
    case RegistryView::k32Bit: return "32-bit";
    case RegistryView::k64Bit: return "64-bit";
    case RegistryView::kOnly: return "only";
  }
  return "?";
}

// Shared and only-view keys need no flag, since there is no second view to choose.
REGSAM ViewFlag(std::optional<RegistryView> view) {
  if (view == RegistryView::k32Bit) return KEY_WOW64_32KEY;
  if (view == RegistryView::k64Bit) return KEY_WOW64_64KEY;
  return 0;
}

ReachedKey ReachedBy(HKEY hive, const std::string& path, bool underWow64, bool sixtyFourBit) {
  const std::string written = std::string(HiveName(hive)) + "\\" + path;
  if (sixtyFourBit) {
    // A 64-bit process is not redirected: HKLM\Software is the 64-bit view,
    // its Wow6432Node key the 32-bit one, and each path reaches itself.
    if (hive != HKEY_LOCAL_MACHINE || !StartsWithNoCase(path, "Software\\")) {
      return {RegistryView::kShared, written};
    }
    return {StartsWithNoCase(path, "Software\\Wow6432Node\\") ? RegistryView::k32Bit
                                                                 : RegistryView::k64Bit,
            written};
  }
  // From here on the process is 32-bit, and without Wow64 nothing is redirected.
  if (!underWow64) return {RegistryView::kOnly, written};
  if (hive != HKEY_LOCAL_MACHINE || !StartsWithNoCase(path, "Software\\")) {
    return {RegistryView::kShared, written};
  }
  // A path that already names Wow6432Node is not redirected a second time.
  if (StartsWithNoCase(path, "Software\\Wow6432Node\\")) return {RegistryView::k32Bit, written};
  // "Software\" is 9 characters, so "Software\Microsoft\X" becomes
  // "Software\Wow6432Node\Microsoft\X".
  return {RegistryView::k32Bit,
          std::string(HiveName(hive)) + "\\Software\\Wow6432Node\\" + path.substr(9)};
}

std::string DescribeView(HKEY hive, const std::string& path, bool underWow64, bool sixtyFourBit) {
  const ReachedKey reached = ReachedBy(hive, path, underWow64, sixtyFourBit);
  std::string text = std::string(ViewName(reached.view)) + " view";
  if (reached.path != std::string(HiveName(hive)) + "\\" + path) text += ": " + reached.path;
  return text;
}

std::optional<std::string> RealKeyName(HKEY key) {
  const std::optional<std::wstring> name = KernelKeyName(key);
  if (!name) return std::nullopt;
  return HiveForm(Utf8(*name));
}

std::optional<std::string> OpenedKeyName(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // The name is taken while the handle is still open; the key is closed whether or not a name came
  // back.
  const std::optional<std::string> name = RealKeyName(key);
  RegCloseKey(key);
  return name;
}

}  // namespace npzhost::cli
