// Reading the page file: a regular file only, never a device (NUL, CON,
// COM1 ... whatever their extension) or anything else the name might open.
#pragma once

#include <string>

namespace npzhost::page {

// False with a one-line reason when the file cannot be read (the system's
// error and its message) or is no regular file. The bytes as they are: a byte order mark is
// the decoder's to read.
bool ReadPageFile(const std::wstring& path, std::string* contents, std::string* why);

// As ReadPageFile, for a file that must lie inside `folder` as the system
// resolves both once opened, through any link or junction: false with
// *outside set when it lies elsewhere (or the system cannot say where).
bool ReadPageFileInside(const std::wstring& folder, const std::wstring& path, std::string* contents,
                        std::string* why, bool* outside);

}  // namespace npzhost::page
