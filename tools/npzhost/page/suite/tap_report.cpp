#include "tools/npzhost/page/suite/tap_report.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "tools/npzhost/common/text_escape.h"

namespace npzhost::page {

namespace {

// A test point's description is one line in which "#" would start a
// directive: "\" and "#" escaped as TAP escapes them, controls as the plain lines.
std::string Description(const std::string& page) {
  std::string out;
  for (const char c : cli::EscapeControls(page)) {
    if (c == '\\' || c == '#') out += '\\';
    out += c;
  }
  return out;
}

// A YAML scalar: a JSON string is a double-quoted YAML one.
std::string Scalar(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void WriteTapReport(std::ostream& out, const std::vector<PageVerdict>& verdicts) {
  out << "TAP version 14\n1.." << verdicts.size() << "\n";
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const PageVerdict& verdict = verdicts[i];
    const Failure* deciding = verdict.Deciding();
    out << (deciding ? "not ok " : "ok ") << i + 1 << " - " << Description(verdict.page) << "\n";
    if (!deciding) continue;
    out << "  ---\n"
        << "  type: " << KindName(deciding->kind) << "\n"
        << "  reason: " << Scalar(deciding->message) << "\n";
    if (!deciding->Place().empty()) out << "  place: " << Scalar(deciding->Place()) << "\n";
    out << "  exit_status: " << verdict.Status() << "\n"
        << "  failures:\n";
    for (const Failure& failure : verdict.failures) {
      out << "    - type: " << KindName(failure.kind) << "\n"
          << "      reason: " << Scalar(failure.message) << "\n";
      if (!failure.Place().empty()) out << "      place: " << Scalar(failure.Place()) << "\n";
    }
    out << "  ...\n";
  }
}

}  // namespace npzhost::page
