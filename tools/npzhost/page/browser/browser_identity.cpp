#include "tools/npzhost/page/browser/browser_identity.h"

namespace npzhost::page {

std::string BrowserCpu(bool sixtyFourBit) {
  return sixtyFourBit ? "Windows NT 6.1; Win64; x64" : "Windows NT 6.1";
}

std::string DefaultUserAgent(bool sixtyFourBit) {
  return "Mozilla/5.0 (" + BrowserCpu(sixtyFourBit) + "; rv:52.0) Gecko/20100101 Firefox/52.0";
}

cli::PeArch ArchNamed(const std::string& name) {
  if (name == "x86") return cli::PeArch::kX86;
  if (name == "x64") return cli::PeArch::kX64;
  return cli::PeArch::kUnknown;
}

}  // namespace npzhost::page
