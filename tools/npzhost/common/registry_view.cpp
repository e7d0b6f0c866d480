#include "tools/npzhost/common/registry_view.h"

#include "host/platform_probe.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

namespace {

bool StartsWith(const std::string& path, const std::string& prefix) {
  return AsciiLower(path.substr(0, prefix.size())) == AsciiLower(prefix);
}

}  // namespace

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

ReachedKey ReachedBy(HKEY hive, const std::string& path, bool underWow64) {
  const std::string written = std::string(HiveName(hive)) + "\\" + path;
  if (!underWow64) return {RegistryView::Only, written};
  if (hive != HKEY_LOCAL_MACHINE || !StartsWith(path, "Software\\")) {
    return {RegistryView::Shared, written};
  }
  if (StartsWith(path, "Software\\Wow6432Node\\")) return {RegistryView::Bit32, written};
  return {RegistryView::Bit32,
          std::string(HiveName(hive)) + "\\Software\\Wow6432Node\\" + path.substr(9)};
}

const char* ViewName(RegistryView view) {
  switch (view) {
    case RegistryView::Shared: return "shared";
    case RegistryView::Bit32: return "32-bit";
    case RegistryView::Only: return "only";
  }
  return "?";
}

std::string DescribeView(HKEY hive, const std::string& path, bool underWow64) {
  const ReachedKey reached = ReachedBy(hive, path, underWow64);
  std::string text = std::string(ViewName(reached.view)) + " view";
  if (reached.path != std::string(HiveName(hive)) + "\\" + path) text += ": " + reached.path;
  return text;
}

}  // namespace npzhost::cli
