#include "tools/npzhost/page/suite/tap_report.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "tools/npzhost/common/text_escape.h"

namespace npzhost::page {

namespace {

// U+2028 and U+2029 as "\u2028" and "\u2029": a YAML reader and a TAP
// reader's line patterns take them for line breaks, which would end a
// scalar or a test point in the middle of the text.
std::string SeparatorsEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// A test point's description is one line in which "#" would start a
// directive: "\" and "#" escaped as TAP escapes them, controls as the plain lines.
std::string Description(const std::string& page) {
  std::string out;
  for (const char c : SeparatorsEscaped(cli::EscapeControls(page))) {
    if (c == '\\' || c == '#') out += '\\';
    out += c;
  }
  return out;
}

// A YAML scalar: a JSON string is a double-quoted YAML one.
std::string Scalar(const std::string& text) {
  return SeparatorsEscaped(
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
