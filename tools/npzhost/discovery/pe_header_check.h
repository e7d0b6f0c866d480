// Looks at a file's PE headers before it is handed to LoadLibrary, so that a
// file this host cannot load gets a precise reason rather than a bare loader
// error code. npzhost is built for 32-bit (x86) and 64-bit (x64) Windows; each
// loads only DLLs of its own architecture, as a browser does.
#pragma once

#include <cstdint>
#include <string>

namespace npzhost::cli {

enum class PeVerdict {
  Loadable,           // a DLL of this host's architecture
  Unreadable,         // missing or cannot be opened
  NotPe,              // no MZ header, header offset out of range, or no PE signature
  OtherArchitecture,  // a DLL for the other of x86 and x64: the other npzhost hosts it
  OtherMachine,       // neither x86 nor x64 (ARM, ARM64, Itanium ...)
  NotDll,             // an executable or other image without the DLL flag
};

enum class PeArch { kUnknown, kX86, kX64 };

// "x86", "x64", "" for kUnknown.
const char* ArchName(PeArch arch);
// The architecture this npzhost is built for.
PeArch HostArch();
// The npzhost program that loads DLLs of `arch`: "npzhost.exe" (x86) or
// "npzhost64.exe" (x64).
const char* NpzhostFor(PeArch arch);

struct PeCheck {
  PeVerdict verdict;
  std::string reason;               // one line, empty when Loadable
  PeArch arch = PeArch::kUnknown;  // x86 or x64 when the headers say so
};

// Judges the first bytes of a file (at least the headers; more is fine) for a
// host of architecture `host`.
PeCheck CheckPeHeaders(const std::string& bytes, PeArch host = HostArch());
// Reads the start of the file and judges it for this host.
PeCheck CheckPeFile(const std::wstring& path, PeArch host = HostArch());

// The machine type of the file's PE header (IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64, ...); 0 when the file is missing or no PE file.
// It decides which browsers load a plug-in DLL: only those of its machine.
uint16_t PeMachine(const std::wstring& path);
// "32-bit x86", "64-bit x64", "64-bit ARM", or "machine 0x01C4".
std::string MachineName(uint16_t machine);

}  // namespace npzhost::cli
