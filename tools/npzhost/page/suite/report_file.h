// A report file that is whole whenever it is read: each text is written
// beside it and renamed over it, so a run that ends in the middle (killed,
// crashed, out of memory) leaves the last whole report, never half of one.
#pragma once

#include <string>

namespace npzhost::page {

class ReportFile {
 public:
  explicit ReportFile(std::string path) : path_(std::move(path)) {}

  // The report's text in place; empty, or why not, with the system's reason.
  std::string Replace(const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace npzhost::page
