#include "tools/npzhost/sites/reg_file.h"

#include <cstring>
#include <sstream>

#include "host/platform_probe.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npz::sites {

using npzhost::cli::StartsWithNoCase;

namespace {

const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
const char kRegedit4Header[] = "REGEDIT4";

// The byte-order mark alone decides the encoding: FF FE means UTF-16LE, a UTF-8 mark is cut off,
// and bytes without a mark pass through unchanged.
std::string Utf8Text(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    // Two bytes make one wchar_t on Windows; an odd last byte is dropped by the division.
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    memcpy(&wide[0], bytes.data() + 2, wide.size() * 2);
    return npzhost::cli::Utf8(wide);
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

std::string Trimmed(std::string line) {
  // std::getline splits at the line feed only, so the carriage return of a CRLF line is removed
  // here.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  const size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

// "HKEY_LOCAL_MACHINE\Software\...\AllowedDomains\name" to a place and a name;
// false for any other key.
bool ToEntry(const std::string& key, RegFileEntry* entry) {
  for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::string prefix = std::string(npzhost::HiveName(hive)) + "\\";
    if (!StartsWithNoCase(key, prefix)) continue;
    // Once the hive matches, this answer is final; the other hive is not tried.
    const auto found = npzhost::cli::EntryOfKey(hive, key.substr(prefix.size()));
    if (!found) return false;
    entry->location = found->location;
    entry->name = found->name;
    return true;
  }
  return false;
}

// Compares the whole key, without regard to case, with the list's root in both hives, each with
// and without the Wow6432Node form.
bool IsRootKey(const std::string& key) {
  for (const char* hive : {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"}) {
    for (bool wow64 : {false, true}) {
      const std::string root = hive + RootKeyPath(AllowListLocation{false, wow64});
      if (npzhost::cli::AsciiLower(key) == npzhost::cli::AsciiLower(root)) return true;
    }
  }
  return false;
}

}  // namespace

ParsedRegFile ParseRegFile(const std::string& bytes) {
  ParsedRegFile parsed;
  std::istringstream text(Utf8Text(bytes));
  bool headerSeen = false;
  bool valueContinues = false;
  int number = 0;
  for (std::string raw; std::getline(text, raw);) {
    ++number;
    const std::string line = Trimmed(raw);
    if (valueContinues) {  // hex data of a long value goes on with a final backslash
      valueContinues = !line.empty() && line.back() == '\\';
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      if (line != kVersion5Header && line != kRegedit4Header) {
        parsed.errors.push_back({std::string("not a registry file (the first line must be \"") +
                                     kVersion5Header + "\" or \"" + kRegedit4Header + "\")",
                                 number});
        return parsed;
      }
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') {
        parsed.errors.push_back({"a key line must end in ]", number});
        continue;
      }
      RegFileEntry entry;
      entry.remove = line.size() > 1 && line[1] == '-';
      const std::string key = line.substr(entry.remove ? 2 : 1, line.size() - (entry.remove ? 3 : 2));
      entry.line = number;
      if (ToEntry(key, &entry)) {
        parsed.entries.push_back(entry);
      } else if (IsRootKey(key) && entry.remove) {
        parsed.errors.push_back({"[-" + key + "] would delete the whole allow list; import "
                                 "removes only entries: a [-...\\NAME] line each (or npzhost "
                                 "sites remove NAME)", number});
      } else if (!IsRootKey(key)) {
        parsed.errors.push_back({"[" + key + "] is not an entry of an allow list; only keys "
                                 "directly below the allow-list roots are imported", number});
      }
      continue;
    }
    if (line[0] == '@' || line[0] == '"') {
      ++parsed.ignoredValues;
      valueContinues = line.back() == '\\';
      continue;
    }
    parsed.errors.push_back({"neither a key, a value nor a comment", number});
  }
  if (!headerSeen) parsed.errors.push_back({"an empty file is not a registry file", 0});
  return parsed;
}

std::string WriteRegFile(const std::vector<RegFileEntry>& entries, bool twoViews) {
  std::string text = std::string(kVersion5Header) + "\r\n";
  for (const RegFileEntry& entry : entries) {
    AllowListLocation written = entry.location;
    // Changes a copy, so the caller's entries keep their place. HKEY_CURRENT_USER entries are
    // written as they are.
    if (twoViews && written.machine) written.wow64 = true;
    text += "\r\n[" + std::string(entry.remove ? "-" : "") + DisplayPath(written) + "\\" +
            entry.name + "]\r\n";
  }
  const std::wstring wide = npzhost::cli::Wide(text);
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
  return bytes;
}

}  // namespace npz::sites
