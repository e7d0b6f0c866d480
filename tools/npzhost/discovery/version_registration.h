// The registration strings an NPAPI browser on Windows reads from a plug-in
// file's version resource, without loading the file: the MIME types it
// serves, their file extensions and their file-open descriptions, each a
// list separated by '|'.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

struct PluginRegistration {
  std::vector<std::string> mimeTypes;
  std::vector<std::string> fileExtents;
  std::vector<std::string> fileOpenNames;
  std::string translation;  // "040904e4": the string table the values came from

  // MIME types compare without regard to ASCII case.
  bool Serves(const std::string& mimeType) const;
};

// "a|b" -> {"a", "b"}; an empty value gives no entries.
std::vector<std::string> SplitRegistrationList(const std::string& value);

// False with a one-line reason when the file has no version resource, no
// translation, or no MIMEType string in the first translation's table.
bool ReadPluginRegistration(const std::wstring& path, PluginRegistration* registration,
                            std::string* error);

}  // namespace npzhost::cli
