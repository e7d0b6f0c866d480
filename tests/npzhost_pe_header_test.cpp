// The header check npzhost makes before LoadLibrary, over crafted headers
// and over real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/plugin_library.h"
#include "tools/npzhost/discovery/pe_header_check.h"

namespace npzhost::cli {
namespace {

// Builds small PE headers in memory, field by field, and checks what CheckPeHeaders answers for
// them: the verdict, the reason text and, where a host is given, the architecture. Headers lays
// out one image from three field values, and some cases then overwrite a byte or an offset in it
// to reach a particular refusal. The last two tests read real files through CheckPeFile and
// PeMachine, so they need the built plug-in, the fixtures and the test program in the directory
// ExecutableDirectory returns.
void Put16(std::string* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<char>(value & 0xFF);
  (*bytes)[offset + 1] = static_cast<char>(value >> 8);
}

// Low half first, as PE fields are little-endian: 0x80 at 0x3C becomes the bytes 80 00 00 00. The
// string must already reach offset + 4, because indexing never grows it.
void Put32(std::string* bytes, size_t offset, uint32_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// A DOS header pointing at NT headers at 0x80, then as much of the file
// header and optional header as the check reads.
std::string Headers(uint16_t machine, uint16_t characteristics, uint16_t magic) {
  // Fields left unwritten read as zero. The highest write below ends at 0x9A, well inside these
  // 512 bytes.
  std::string bytes(0x200, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put32(&bytes, 0x3C, 0x80);
  // The length is passed because the literal holds NULs; without it the string would end after
  // "PE". Replacing four bytes by four keeps the later offsets in place.
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  Put16(&bytes, 0x84, machine);
  // The signature takes 4 bytes and Characteristics is the last field of the 20-byte file header,
  // so it sits at 4 + 18 = 22. The magic opens the optional header right behind it, at 24.
  Put16(&bytes, 0x80 + 22, characteristics);
  Put16(&bytes, 0x80 + 24, magic);
  return bytes;
}

// Comes to 0x2102. Without the DLL bit it is kExe, 0x0102, the number the "x86 program" case
// expects in its reason.
constexpr uint16_t kDll = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;
constexpr uint16_t kExe = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;

// reasonStart is a prefix, so a row may stop early, as the ARM64 one does after the machine
// number.
struct HeaderCase {
  const char* what;
  std::string bytes;
  PeVerdict verdict;
  const char* reasonStart;
};

// Gives failed comparisons a readable name to print. A new verdict needs its own case, since two
// unlisted values would both become "?" and compare equal.
std::string VerdictName(PeVerdict verdict) {
  switch (verdict) {
    case PeVerdict::Loadable: return "Loadable";
    case PeVerdict::Unreadable: return "Unreadable";
    case PeVerdict::NotPe: return "NotPe";
    case PeVerdict::OtherArchitecture: return "OtherArchitecture";
    case PeVerdict::OtherMachine: return "OtherMachine";
    case PeVerdict::NotDll: return "NotDll";
  }
  return "?";
}

// Passes no host architecture. The rows expect NotPe, OtherMachine or NotDll; the verdicts that
// depend on the host are left to the next test.
TEST(PeHeaderCheck, JudgesEachKindOfHeader) {
  std::string farOffset = Headers(IMAGE_FILE_MACHINE_I386, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  Put32(&farOffset, 0x3C, 0x10000);
  std::string offsetAtEnd = Headers(IMAGE_FILE_MACHINE_I386, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  // The offset becomes 487, so the two-byte magic would take bytes 511 and 512, and the last byte
  // of the string is 511.
  Put32(&offsetAtEnd, 0x3C, 0x200 - 25);  // one byte short of the magic
  std::string noSignature = Headers(IMAGE_FILE_MACHINE_I386, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  noSignature[0x81] = 'X';
  // Machine and magic are judged as a pair: one 64-bit value in either field is enough for the
  // "64-bit PE file" reason when the other does not match it.
  const HeaderCase cases[] = {
      {"empty file", "", PeVerdict::NotPe, "not a PE file (no MZ header)"},
      {"text", "this is not a DLL at all, just some text to be sure", PeVerdict::NotPe,
       "not a PE file (no MZ header)"},
      {"MZ and nothing else", "MZ", PeVerdict::NotPe, "not a PE file (no MZ header)"},
      {"header offset past the end", farOffset, PeVerdict::NotPe,
       "not a PE file (PE header offset out of range)"},
      {"headers cut short", offsetAtEnd, PeVerdict::NotPe,
       "not a PE file (PE header offset out of range)"},
      {"no PE signature", noSignature, PeVerdict::NotPe, "not a PE file (no PE signature)"},
      {"ARM64 DLL", Headers(0xAA64, IMAGE_FILE_DLL, IMAGE_NT_OPTIONAL_HDR64_MAGIC),
       PeVerdict::OtherMachine, "a 64-bit PE file not for x64 (machine 0xAA64"},
      {"PE32+ header on an x86 machine field",
       Headers(IMAGE_FILE_MACHINE_I386, kDll, IMAGE_NT_OPTIONAL_HDR64_MAGIC),
       PeVerdict::OtherMachine,
       "a 64-bit PE file not for x64 (machine 0x014C, optional header 0x020B)"},
      {"PE32 header on an x64 machine field",
       Headers(IMAGE_FILE_MACHINE_AMD64, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC),
       PeVerdict::OtherMachine,
       "a 64-bit PE file not for x64 (machine 0x8664, optional header 0x010B)"},
      {"32-bit ARM DLL", Headers(0x01C4, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC),
       PeVerdict::OtherMachine, "built for machine 0x01C4, not for x86 (0x014C) or x64 (0x8664)"},
      {"x86 with a ROM magic", Headers(IMAGE_FILE_MACHINE_I386, kDll, 0x0107), PeVerdict::NotPe,
       "not a PE file (optional header magic 0x0107)"},
      {"x86 program", Headers(IMAGE_FILE_MACHINE_I386, kExe, IMAGE_NT_OPTIONAL_HDR32_MAGIC),
       PeVerdict::NotDll, "a program, not a DLL (file characteristics 0x0102)"},
  };
  for (const HeaderCase& c : cases) {
    const PeCheck check = CheckPeHeaders(c.bytes);
    EXPECT_EQ(VerdictName(c.verdict), VerdictName(check.verdict)) << c.what << ": " << check.reason;
    // find gives 0 just when the reason begins with the expected text; a match further in fails
    // too.
    EXPECT_EQ(0u, check.reason.find(c.reasonStart)) << c.what << ": reason \"" << check.reason
                                                    << "\", expected it to start with \""
                                                    << c.reasonStart << "\"";
    if (c.verdict == PeVerdict::Loadable) EXPECT_EQ("", check.reason) << c.what;
  }
}

// Each host loads DLLs of its own architecture and names the npzhost that
// loads one of the other, whichever it is built for itself.
TEST(PeHeaderCheck, EachHostLoadsItsOwnArchitectureAndNamesTheOther) {
  const std::string x86 = Headers(IMAGE_FILE_MACHINE_I386, kDll, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  const std::string x64 = Headers(IMAGE_FILE_MACHINE_AMD64,
                                  IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE,
                                  IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  // bytes refers to the two strings above, which must outlive the table. The reason is compared
  // whole here, not as a prefix.
  const struct {
    const char* what;
    const std::string& bytes;
    PeArch host;
    PeVerdict verdict;
    PeArch arch;
    const char* reason;
  } cases[] = {
      {"x86 DLL, x86 host", x86, PeArch::kX86, PeVerdict::Loadable, PeArch::kX86, ""},
      {"x64 DLL, x64 host", x64, PeArch::kX64, PeVerdict::Loadable, PeArch::kX64, ""},
      {"x64 DLL, x86 host", x64, PeArch::kX86, PeVerdict::OtherArchitecture, PeArch::kX64,
       "a 64-bit x64 DLL (machine 0x8664, optional header 0x020B); a 32-bit host loads only "
       "32-bit x86 plug-ins: npzhost64.exe hosts it"},
      {"x86 DLL, x64 host", x86, PeArch::kX64, PeVerdict::OtherArchitecture, PeArch::kX86,
       "a 32-bit x86 DLL (machine 0x014C, optional header 0x010B); a 64-bit host loads only "
       "64-bit x64 plug-ins: npzhost.exe hosts it"},
  };
  for (const auto& c : cases) {
    // Naming the host lets both builds of the tests run all four pairings.
    const PeCheck check = CheckPeHeaders(c.bytes, c.host);
    EXPECT_EQ(VerdictName(c.verdict), VerdictName(check.verdict)) << c.what << ": " << check.reason;
    EXPECT_STREQ(ArchName(c.arch), ArchName(check.arch)) << c.what;
    EXPECT_EQ(c.reason, check.reason) << c.what;
  }
}

// npothertype.dll counts as loadable although a session cannot be opened on it: this check judges
// the PE headers, not how the plug-in behaves.
TEST(PeHeaderCheck, JudgesRealFiles) {
  const std::wstring bin = ExecutableDirectory();
  const struct {
    std::wstring path;
    PeVerdict verdict;
  } files[] = {
      {bin + L"npzomtri.dll", PeVerdict::Loadable},
      {bin + L"fixtures\\npothertype.dll", PeVerdict::Loadable},
      {bin + L"npzhost_tests.exe", PeVerdict::NotDll},
      {bin + L"no-such-file.dll", PeVerdict::Unreadable},
  };
  for (const auto& file : files) {
    const PeCheck check = CheckPeFile(file.path);
    EXPECT_EQ(VerdictName(file.verdict), VerdictName(check.verdict))
        << std::string(file.path.begin(), file.path.end()) << ": " << check.reason;
  }
  EXPECT_EQ("no such file", CheckPeFile(bin + L"no-such-file.dll").reason);
}

// The machine a browser compares with its own; 0 for what is no PE file.
TEST(PeHeaderCheck, MachineOfRealFiles) {
  const std::wstring bin = ExecutableDirectory();
  // The build's own files are of the build's architecture.
  const uint16_t built = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
  const char* builtName = sizeof(void*) == 8 ? "64-bit x64" : "32-bit x86";
  const struct {
    std::wstring path;
    uint16_t machine;
    const char* name;
  } files[] = {
      {bin + L"npzomtri.dll", built, builtName},
      {bin + L"npzhost_tests.exe", built, builtName},
      {bin + L"no-such-file.dll", 0, "machine 0x0000"},
  };
  for (const auto& file : files) {
    // The test program has a machine here too, although CheckPeFile refuses it for not being a
    // DLL.
    EXPECT_EQ(file.machine, PeMachine(file.path)) << std::string(file.path.begin(), file.path.end());
    EXPECT_EQ(file.name, MachineName(PeMachine(file.path)));
  }
  EXPECT_EQ("64-bit x64", MachineName(IMAGE_FILE_MACHINE_AMD64));
  EXPECT_EQ("64-bit ARM", MachineName(0xAA64));
}

}  // namespace
}  // namespace npzhost::cli
