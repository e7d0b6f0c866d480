/*
 * Turns a file's version resource into a PluginRegistration by loading the raw block once and
 * querying strings out of it. ReadPluginRegistration takes MIMEType from the browsers' string
 * table and fails when it is absent there; the other strings are optional. The first translation
 * feeds only diagnostics: the error text here and the sentence TranslationNote builds. Serves then
 * answers from the split list alone, with no further file access.
 */
#include "tools/npzhost/discovery/version_registration.h"

#include <windows.h>

#include <cstdio>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

namespace {

// Laid over the bytes of the Translation array, so the order and size of the two words must match
// the resource: language first, then code page, four bytes an entry.
struct Translation {
  WORD language;
  WORD codePage;
};

// The string `key` of the table `table`; false when it is absent.
bool QueryString(const std::vector<BYTE>& block, const std::wstring& table, const wchar_t* key,
                 std::string* value) {
  // For MIMEType in the browsers' table this makes \StringFileInfo\040904E4\MIMEType.
  // VerQueryValueW points into `block`, so the text is copied out while the block lives. `value`
  // is left as it was when the string is absent.
  std::wstring subBlock = L"\\StringFileInfo\\" + table + L"\\" + key;
  void* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), subBlock.c_str(), &text, &length) || !text) return false;
  // The length counts characters and, depending on the writer, the terminator.
  std::wstring wide(static_cast<const wchar_t*>(text), length);
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  *value = Utf8(wide);
  return true;
}

// "1.0.0.1": the fixed file info's file version, as the browsers build a
// plug-in's version from it; "" when the resource has none.
std::string FixedFileVersion(const std::vector<BYTE>& block) {
  void* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &info, &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::string();
  }
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(info);
  char version[48];
  // Each half is a 16-bit number: dwFileVersionMS 0x00010002 gives "1.2". The longest result, four
  // times 65535 with three dots, is 23 characters and fits the buffer.
  std::snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
  return version;
}

// "040904b0": the first translation the resource lists; "" when it lists none.
std::string FirstTranslation(const std::vector<BYTE>& block) {
  void* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &length) ||
      length < sizeof(Translation)) {
    return std::string();
  }
  const Translation first = *static_cast<const Translation*>(translations);
  char table[16];
  // Language 0x0409 with code page 1200 (0x04b0) gives "040904b0". The hex letters come out in
  // lower case, unlike those of kBrowserStringTable.
  std::snprintf(table, sizeof table, "%04x%04x", first.language, first.codePage);
  return table;
}

}  // namespace

const char kBrowserStringTable[] = "040904E4";

bool PluginRegistration::Serves(const std::string& mimeType) const {
  const std::string wanted = AsciiLower(mimeType);
  for (const std::string& type : mimeTypes) {
    if (AsciiLower(type) == wanted) return true;
  }
  return false;
}

std::vector<std::string> SplitRegistrationList(const std::string& value) {
  std::vector<std::string> entries;
  if (value.empty()) return entries;
  size_t start = 0;
  for (;;) {
    const size_t bar = value.find('|', start);
    // For "a|b" the first bar is at 1, giving "a" and a new start of 2; no further bar gives "b".
    // Empty entries are kept, so "a||b" has three and "a|" has two, and later entries keep their
    // position.
    entries.push_back(value.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) return entries;
    start = bar + 1;
  }
}

bool ReadPluginRegistration(const std::wstring& path, PluginRegistration* registration,
                            std::string* error) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    *error = "no version resource (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    *error = "cannot read the version resource (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const std::string first = FirstTranslation(block);
  const std::wstring table = Wide(kBrowserStringTable);
  std::string mimeTypes, fileExtents, fileOpenNames;
  // Nothing is written to `registration` before this test passes, so a failed read leaves the
  // caller's copy unchanged.
  if (!QueryString(block, table, L"MIMEType", &mimeTypes)) {
    *error = std::string("the version resource names no MIMEType in its ") + kBrowserStringTable +
             " string table, the only one browsers read";
    std::string elsewhere;
    if (!first.empty() && QueryString(block, Wide(first), L"MIMEType", &elsewhere)) {
      *error += " (its first translation, " + first + ", names " + elsewhere + ")";
    }
    return false;
  }
  QueryString(block, table, L"FileExtents", &fileExtents);
  QueryString(block, table, L"FileOpenName", &fileOpenNames);
  QueryString(block, table, L"ProductName", &registration->productName);
  QueryString(block, table, L"FileDescription", &registration->fileDescription);
  registration->fileVersion = FixedFileVersion(block);
  registration->mimeTypes = SplitRegistrationList(mimeTypes);
  registration->fileExtents = SplitRegistrationList(fileExtents);
  registration->fileOpenNames = SplitRegistrationList(fileOpenNames);
  registration->translation = kBrowserStringTable;
  registration->firstTranslation = first;
  return true;
}

std::string TranslationNote(const PluginRegistration& registration) {
  // Compared without regard to case because FirstTranslation prints "040904e4" where the constant
  // has "040904E4"; an exact comparison would report a difference for the browsers' own table.
  if (registration.firstTranslation.empty() ||
      AsciiLower(registration.firstTranslation) == AsciiLower(kBrowserStringTable)) {
    return std::string();
  }
  return "the first translation of the version resource is " + registration.firstTranslation +
         "; browsers read only the " + kBrowserStringTable + " string table";
}

}  // namespace npzhost::cli
