// Looks at a file's PE headers before it is handed to LoadLibrary, so that a
// file this 32-bit host cannot load gets a precise reason rather than a bare
// loader error code.
#pragma once

#include <cstdint>
#include <string>

namespace npzhost::cli {

enum class PeVerdict {
  Loadable,      // a 32-bit x86 DLL
  Unreadable,    // missing or cannot be opened
  NotPe,         // no MZ header, header offset out of range, or no PE signature
  SixtyFourBit,  // PE32+ or a 64-bit machine
  OtherMachine,  // 32-bit, but not for x86
  NotDll,        // an executable or other image without the DLL flag
};

struct PeCheck {
  PeVerdict verdict;
  std::string reason;  // one line, empty when Loadable
};

// Judges the first bytes of a file (at least the headers; more is fine).
PeCheck CheckPeHeaders(const std::string& bytes);
// Reads the start of the file and judges it.
PeCheck CheckPeFile(const std::wstring& path);

// The machine type of the file's PE header (IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64, ...); 0 when the file is missing or no PE file.
// It decides which browsers load a plug-in DLL: only those of its machine.
uint16_t PeMachine(const std::wstring& path);
// "32-bit x86", "64-bit x64", "64-bit ARM", or "machine 0x01C4".
std::string MachineName(uint16_t machine);

}  // namespace npzhost::cli
