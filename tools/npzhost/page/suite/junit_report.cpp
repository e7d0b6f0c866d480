#include "tools/npzhost/page/suite/junit_report.h"

#include <cstdio>
#include <ostream>

#include "tools/npzhost/common/text_escape.h"

namespace npzhost::page {

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The folder a page was named in ("." for none), for the class name CI
// systems group test cases by, with '/' between its names whichever a
// command line or a folder's listing wrote: one folder is one class.
std::string FolderOf(const std::string& page) {
  std::string folder = page.substr(0, page.find_last_of("\\/") + 1);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  while (folder.size() > 1 && folder.back() == '/' && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder.empty() ? "." : folder;
}

// The page's file name alone: its folder is the class name's.
std::string FileOf(const std::string& page) {
  return page.substr(page.find_last_of("\\/") + 1);
}

// What the message names: the deciding failure, or the script the page went
// on without when an error of its own script followed, as a missing library
// leaves its callers undefined.
const Failure& RootCause(const PageVerdict& verdict, const Failure& deciding) {
  if (deciding.kind != FailureKind::UncaughtError) return deciding;
  for (const Failure& failure : verdict.failures) {
    if (&failure == &deciding) break;
    if (failure.kind == FailureKind::MissingResource && failure.message.rfind("script ", 0) == 0) {
      return failure;
    }
  }
  return deciding;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string FailureLine(const Failure& failure) {
  const std::string place = failure.Place();
  return std::string(KindName(failure.kind)) + ": " + failure.message +
         (place.empty() ? "" : " (" + place + ")");
}

}  // namespace

std::string XmlText(const std::string& bytes, bool attribute) {
  // Each line escaped as a plain line is, then the breaks put back as references.
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\n', start);
    const std::string line = cli::EscapeControls(bytes.substr(start, end - start));
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '"') out += "&quot;";
      else if (c == '\'') out += "&apos;";
      else if (line.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < line.size() &&
               (line[i + 2] == '\xBE' || line[i + 2] == '\xBF')) {
        out += line[i + 2] == '\xBE' ? "\\uFFFE" : "\\uFFFF";
        i += 2;
      } else {
        out += c;
      }
    }
    if (end == std::string::npos) return out;
    out += attribute ? "&#10;" : "\n";
    start = end + 1;
  }
}

void WriteJUnitReport(std::ostream& out, const std::vector<PageVerdict>& verdicts,
                      const std::string& timestamp) {
  size_t failures = 0, errors = 0;
  double seconds = 0;
  for (const PageVerdict& verdict : verdicts) {
    seconds += verdict.seconds;
    if (const Failure* deciding = verdict.Deciding()) {
      ++(KeptFromRunning(deciding->kind) ? errors : failures);
    }
  }
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuite name=\"npzhost page\" tests=\"" << verdicts.size() << "\" failures=\""
      << failures << "\" errors=\"" << errors << "\" skipped=\"0\" time=\"" << Seconds(seconds)
      << "\" timestamp=\"" << XmlText(timestamp, true) << "\">\n";
  for (const PageVerdict& verdict : verdicts) {
    out << "  <testcase name=\"" << XmlText(FileOf(verdict.page), true) << "\" classname=\""
        << XmlText(FolderOf(verdict.page), true) << "\" time=\"" << Seconds(verdict.seconds) << "\">\n";
    if (const Failure* deciding = verdict.Deciding()) {
      // A page that could not be tried is an error; one that ran and failed, a failure.
      const char* element = KeptFromRunning(deciding->kind) ? "error" : "failure";
      const Failure& cause = RootCause(verdict, *deciding);
      // The cause's line first, as the message; the others in the order they happened.
      std::string text = FailureLine(cause) + "\n";
      for (const Failure& failure : verdict.failures) {
        if (&failure != &cause) text += FailureLine(failure) + "\n";
      }
      out << "    <" << element << " message=\"" << XmlText(cause.message, true) << "\" type=\""
          << KindName(cause.kind) << "\">" << XmlText(text) << "</" << element << ">\n";
    }
    if (!verdict.consoleLines.empty()) {
      out << "    <system-out>" << XmlText(Joined(verdict.consoleLines)) << "</system-out>\n";
    }
    if (!verdict.runnerLines.empty()) {
      out << "    <system-err>" << XmlText(Joined(verdict.runnerLines)) << "</system-err>\n";
    }
    out << "  </testcase>\n";
  }
  out << "</testsuite>\n";
}

}  // namespace npzhost::page
