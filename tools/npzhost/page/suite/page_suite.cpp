#include "tools/npzhost/page/suite/page_suite.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/page/suite/junit_report.h"
#include "tools/npzhost/page/suite/page_list.h"
#include "tools/npzhost/page/suite/tap_report.h"

namespace npzhost::page {

namespace {

// What the runner writes to standard error, kept for the page's report too.
class KeptStream : public std::streambuf {
 public:
  explicit KeptStream(std::ostream& through) : through_(through) {}
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(kept_);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

 protected:
  int overflow(int c) override {
    if (c == EOF) return 0;
    kept_ += static_cast<char>(c);
    through_.put(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    kept_.append(text, static_cast<size_t>(count));
    through_.write(text, count);
    return count;
  }
  int sync() override {
    through_.flush();
    return 0;
  }

 private:
  std::ostream& through_;
  std::string kept_;
};

// A stream that drops what it is given: the plain lines, when standard
// output carries a report.
class Dropped : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::string Utc(const SYSTEMTIME& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

// In the order written, "event" first, as every event of the run.
using Event = nlohmann::ordered_json;

std::string JsonLine(const Event& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Event VerdictEvent(const PageVerdict& verdict) {
  Event event = {{"event", "verdict"}, {"page", verdict.page},
                          {"passed", verdict.Passed()}, {"status", verdict.Status()},
                          {"seconds", verdict.seconds}};
  if (const Failure* deciding = verdict.Deciding()) {
    event["type"] = KindName(deciding->kind);
    event["message"] = deciding->message;
    if (!deciding->Place().empty()) event["place"] = deciding->Place();
  }
  return event;
}

// "verdict: passed", "verdict: failed (assertion: Assertion failed: x, page.html:5)".
std::string VerdictLine(const PageVerdict& verdict) {
  const Failure* deciding = verdict.Deciding();
  if (!deciding) return "verdict: passed";
  const std::string place = deciding->Place();
  return std::string("verdict: failed (") + KindName(deciding->kind) + ": " +
         cli::EscapeControls(deciding->message) +
         (place.empty() ? "" : ", " + cli::EscapeControls(place)) + ")";
}

}  // namespace

std::string ParseReportRequest(const std::string& text, ReportRequest* request) {
  const size_t equals = text.find('=');
  const std::string format = text.substr(0, equals);
  if (format != "junit" && format != "tap" && format != "json") {
    return "expected FORMAT=PATH, FORMAT one of junit, tap, json; got '" + text + "'";
  }
  if (equals == std::string::npos || equals + 1 == text.size()) {
    return "expected FORMAT=PATH (- for standard output), got '" + text + "'";
  }
  request->format = format;
  request->path = text.substr(equals + 1);
  return std::string();
}

int RunPages(const PageSuiteOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<std::string> pages;
  std::string why;
  if (!ListPages(options.pages, &pages, &why)) {
    err << "npzhost: " << why << "\n";
    return cli::kExitFailed;
  }
  // Every report's stream, opened before any page runs, once the requests agree.
  bool reportOnStdout = false;
  for (size_t i = 0; i < options.reports.size(); ++i) {
    const ReportRequest& request = options.reports[i];
    std::string clash;
    for (size_t k = 0; k < i; ++k) {
      if (options.reports[k].format == request.format) clash = request.format + " given twice";
    }
    if (request.path == "-" && (reportOnStdout || options.page.json)) {
      clash = "only one report, and no --json, can go to standard output";
    }
    if (!clash.empty()) {
      err << "npzhost: --report: " << clash << " (npzhost page --help for usage)\n";
      return cli::kExitUsage;
    }
    reportOnStdout = reportOnStdout || request.path == "-";
  }
  std::vector<std::unique_ptr<std::ofstream>> files;
  std::vector<std::pair<const ReportRequest*, std::ostream*>> reports;
  for (const ReportRequest& request : options.reports) {
    if (request.path == "-") {
      reports.emplace_back(&request, &out);
      continue;
    }
    files.push_back(std::make_unique<std::ofstream>(cli::Wide(request.path).c_str(),
                                                    std::ios::binary | std::ios::trunc));
    if (!*files.back()) {
      err << "npzhost: --report: cannot write " << cli::EscapeControls(request.path) << "\n";
      return cli::kExitFailed;
    }
    reports.emplace_back(&request, files.back().get());
  }
  std::ostream* jsonReport = nullptr;
  for (const auto& [request, stream] : reports) {
    if (request->format == "json") jsonReport = stream;
  }
  Dropped dropped;
  std::ostream nowhere(&dropped);
  std::ostream& plain = reportOnStdout ? nowhere : out;
  const bool several = pages.size() > 1;

  SYSTEMTIME started;
  GetSystemTime(&started);
  std::vector<PageVerdict> verdicts;
  for (const std::string& page : pages) {
    PageRunOptions pageOptions = options.page;
    pageOptions.pageFile = page;
    verdicts.emplace_back();
    PageVerdict& verdict = verdicts.back();
    verdict.page = page;
    PageOutputs outputs;
    outputs.verdict = &verdict;
    outputs.jsonReport = jsonReport;
    outputs.pageName = page;
    // A single page's events, as they always were; several name their page.
    outputs.nameInOutput = several;
    // Written once the page is known to run here, not in the twin.
    if (several) outputs.header = "page: " + cli::EscapeControls(page);
    KeptStream kept(err);
    std::ostream pageErr(&kept);
    const auto begun = std::chrono::steady_clock::now();
    const int status = RunPage(pageOptions, plain, pageErr, outputs);
    verdict.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    pageErr.flush();
    // The twin of the other architecture ran every page and wrote every report.
    if (verdict.ranInTwin) return status;
    for (const std::string& line : kept.Lines()) verdict.runnerLines.push_back(line);
    if (jsonReport) *jsonReport << JsonLine(VerdictEvent(verdict)) << std::endl;
    // Said as soon as it is known, as the page's own lines are.
    if (several && options.page.json) plain << JsonLine(VerdictEvent(verdict)) << std::endl;
    else if (several) plain << VerdictLine(verdict) << std::endl;
  }
  const int status = RunStatus(verdicts);
  size_t passed = 0;
  for (const PageVerdict& verdict : verdicts) passed += verdict.Passed() ? 1 : 0;
  const Event summary = {{"event", "summary"}, {"pages", verdicts.size()},
                                  {"passed", passed}, {"failed", verdicts.size() - passed},
                                  {"status", status}};
  if (jsonReport) *jsonReport << JsonLine(summary) << "\n";
  if (several && options.page.json) {
    plain << JsonLine(summary) << "\n";
  } else if (several) {
    plain << verdicts.size() << " pages: " << passed << " passed, " << verdicts.size() - passed
          << " failed\n";
  }
  for (const auto& [request, stream] : reports) {
    if (request->format == "junit") WriteJUnitReport(*stream, verdicts, Utc(started));
    if (request->format == "tap") WriteTapReport(*stream, verdicts);
    stream->flush();
  }
  plain.flush();
  return status;
}

}  // namespace npzhost::page
