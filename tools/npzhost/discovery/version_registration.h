// The registration strings an NPAPI browser on Windows reads from a plug-in
// file's version resource, without loading the file: the MIME types it
// serves, their file extensions and their file-open descriptions, each a
// list separated by '|'. The browsers read them from one string table only,
// StringFileInfo\040904E4 (US English, Western code page), whatever
// translations the resource lists; a file without MIMEType there is not a
// plug-in to them.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

// "040904E4": the one string table the browsers read.
extern const char kBrowserStringTable[];

struct PluginRegistration {
  std::vector<std::string> mimeTypes;
  std::vector<std::string> fileExtents;
  std::vector<std::string> fileOpenNames;
  // What navigator.plugins shows of the file, from the same table; "" if absent.
  std::string productName, fileDescription;
  // "1.0.0.1", from the fixed file info (not the FileVersion string, which
  // the browsers never read); "" if the resource has none.
  std::string fileVersion;
  std::string translation;       // the string table the values came from: kBrowserStringTable
  std::string firstTranslation;  // "040904b0": the first of VarFileInfo\Translation, "" if none

  // MIME types compare without regard to ASCII case.
  bool Serves(const std::string& mimeType) const;
};

// "a|b" -> {"a", "b"}; an empty value gives no entries.
std::vector<std::string> SplitRegistrationList(const std::string& value);

// False with a one-line reason when the file has no version resource or no
// MIMEType string in the 040904E4 table; the reason names the first
// translation's MIMEType when that table has one the browsers never read.
bool ReadPluginRegistration(const std::wstring& path, PluginRegistration* registration,
                            std::string* error);

// Empty when the first translation is the browsers' table (or there is none);
// otherwise one sentence saying the two differ, for doctor and --trace.
std::string TranslationNote(const PluginRegistration& registration);

}  // namespace npzhost::cli
