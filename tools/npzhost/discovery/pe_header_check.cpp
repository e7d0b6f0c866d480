#include "tools/npzhost/discovery/pe_header_check.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace npzhost::cli {

namespace {

// Enough for the DOS stub, the NT signature, the file header and the
// optional header's magic of any file a linker writes.
constexpr DWORD kHeaderBytes = 64 * 1024;

uint16_t Read16(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

uint32_t Read32(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(Read16(bytes, offset)) |
         static_cast<uint32_t>(Read16(bytes, offset + 2)) << 16;
}

std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

const char* ArchName(PeArch arch) {
  switch (arch) {
    case PeArch::kX86: return "x86";
    case PeArch::kX64: return "x64";
    case PeArch::kUnknown: break;
  }
  return "";
}

PeArch HostArch() { return sizeof(void*) == 8 ? PeArch::kX64 : PeArch::kX86; }

const char* NpzhostFor(PeArch arch) { return arch == PeArch::kX64 ? "npzhost64.exe" : "npzhost.exe"; }

PeCheck CheckPeHeaders(const std::string& bytes, PeArch host) {
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return {PeVerdict::NotPe, "not a PE file (no MZ header)"};
  }
  const uint32_t ntOffset = Read32(bytes, 0x3C);
  // Signature (4), file header (20), optional header magic (2).
  if (ntOffset > bytes.size() || bytes.size() - ntOffset < 26) {
    return {PeVerdict::NotPe, "not a PE file (PE header offset out of range)"};
  }
  if (bytes.compare(ntOffset, 4, std::string("PE\0\0", 4)) != 0) {
    return {PeVerdict::NotPe, "not a PE file (no PE signature)"};
  }
  const uint16_t machine = Read16(bytes, ntOffset + 4);
  const uint16_t characteristics = Read16(bytes, ntOffset + 22);
  const uint16_t magic = Read16(bytes, ntOffset + 24);
  const std::string headers =
      "(machine " + Hex16(machine) + ", optional header " + Hex16(magic) + ")";
  PeArch arch = PeArch::kUnknown;
  if (machine == IMAGE_FILE_MACHINE_I386 && magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    arch = PeArch::kX86;
  } else if (machine == IMAGE_FILE_MACHINE_AMD64 && magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    arch = PeArch::kX64;
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC || machine == IMAGE_FILE_MACHINE_AMD64 ||
             machine == 0xAA64 /* ARM64 */ || machine == IMAGE_FILE_MACHINE_IA64) {
    return {PeVerdict::OtherMachine, "a 64-bit PE file not for x64 " + headers +
                                         "; npzhost loads only x86 and x64 plug-ins"};
  } else if (machine != IMAGE_FILE_MACHINE_I386) {
    return {PeVerdict::OtherMachine,
            "built for machine " + Hex16(machine) + ", not for x86 (0x014C) or x64 (0x8664)"};
  } else {
    return {PeVerdict::NotPe, "not a PE file (optional header magic " + Hex16(magic) + ")"};
  }
  if (!(characteristics & IMAGE_FILE_DLL)) {
    return {PeVerdict::NotDll,
            "a program, not a DLL (file characteristics " + Hex16(characteristics) + ")", arch};
  }
  if (arch != host) {
    const bool wide = arch == PeArch::kX64;
    return {PeVerdict::OtherArchitecture,
            std::string(wide ? "a 64-bit x64 DLL " : "a 32-bit x86 DLL ") + headers + "; a " +
                (wide ? "32-bit" : "64-bit") + " host loads only " +
                (wide ? "32-bit x86" : "64-bit x64") + " plug-ins: " + NpzhostFor(arch) +
                " hosts it",
            arch};
  }
  return {PeVerdict::Loadable, std::string(), arch};
}

namespace {

// The first kHeaderBytes of the file; false with the reason when it cannot be read.
bool ReadHeaderBytes(const std::wstring& path, std::string* bytes, PeCheck* failure) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      *failure = {PeVerdict::Unreadable, "no such file"};
    } else {
      *failure = {PeVerdict::Unreadable, "cannot open the file (error " + std::to_string(error) + ")"};
    }
    return false;
  }
  bytes->assign(kHeaderBytes, '\0');
  DWORD read = 0;
  const BOOL ok = ReadFile(file, &(*bytes)[0], kHeaderBytes, &read, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    *failure = {PeVerdict::Unreadable, "cannot read the file (error " + std::to_string(error) + ")"};
    return false;
  }
  bytes->resize(read);
  return true;
}

}  // namespace

PeCheck CheckPeFile(const std::wstring& path, PeArch host) {
  std::string bytes;
  PeCheck failure{PeVerdict::Unreadable, std::string()};
  if (!ReadHeaderBytes(path, &bytes, &failure)) return failure;
  return CheckPeHeaders(bytes, host);
}

uint16_t PeMachine(const std::wstring& path) {
  std::string bytes;
  PeCheck failure{PeVerdict::Unreadable, std::string()};
  if (!ReadHeaderBytes(path, &bytes, &failure) || CheckPeHeaders(bytes).verdict == PeVerdict::NotPe) {
    return 0;
  }
  return Read16(bytes, Read32(bytes, 0x3C) + 4);
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "32-bit x86";
    case IMAGE_FILE_MACHINE_AMD64: return "64-bit x64";
    case 0xAA64: return "64-bit ARM";
  }
  return "machine " + Hex16(machine);
}

}  // namespace npzhost::cli
