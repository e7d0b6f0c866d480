#include "tools/npzhost/page/suite/page_suite.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/page/suite/junit_report.h"
#include "tools/npzhost/page/suite/page_list.h"
#include "tools/npzhost/page/suite/page_watchdog.h"
#include "tools/npzhost/page/suite/runner_memory_guard.h"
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

// Where the run's end goes: the plain lines, the JSON report and every report.
struct RunEnd {
  std::ostream* plain = nullptr;
  std::ostream* jsonReport = nullptr;
  std::vector<std::pair<const ReportRequest*, std::ostream*>> reports;
  bool several = false;
  bool json = false;
  std::string started;
};

// A page's verdict as each output shows it.
void WriteVerdict(const RunEnd& end, const PageVerdict& verdict) {
  if (end.jsonReport) *end.jsonReport << JsonLine(VerdictEvent(verdict)) << std::endl;
  // Said as soon as it is known, as the page's own lines are.
  if (end.several && end.json) *end.plain << JsonLine(VerdictEvent(verdict)) << std::endl;
  else if (end.several) *end.plain << VerdictLine(verdict) << std::endl;
}

// The summary and every report, from the verdicts so far; the run's status.
int WriteRunEnd(const RunEnd& end, const std::vector<PageVerdict>& verdicts) {
  const int status = RunStatus(verdicts);
  size_t passed = 0;
  for (const PageVerdict& verdict : verdicts) passed += verdict.Passed() ? 1 : 0;
  const Event summary = {{"event", "summary"}, {"pages", verdicts.size()},
                                  {"passed", passed}, {"failed", verdicts.size() - passed},
                                  {"status", status}};
  if (end.jsonReport) *end.jsonReport << JsonLine(summary) << "\n";
  if (end.several && end.json) {
    *end.plain << JsonLine(summary) << "\n";
  } else if (end.several) {
    *end.plain << verdicts.size() << " pages: " << passed << " passed, " << verdicts.size() - passed
               << " failed\n";
  }
  for (const auto& [request, stream] : end.reports) {
    if (request->format == "junit") WriteJUnitReport(*stream, verdicts, end.started);
    if (request->format == "tap") WriteTapReport(*stream, verdicts);
    stream->flush();
  }
  end.plain->flush();
  return status;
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
  RunEnd end;
  end.plain = reportOnStdout ? &nowhere : &out;
  end.jsonReport = jsonReport;
  end.reports = reports;
  end.several = pages.size() > 1;
  end.json = options.page.json;
  SYSTEMTIME started;
  GetSystemTime(&started);
  end.started = Utc(started);
  std::ostream& plain = *end.plain;

  // Kept while the run goes, as a browser keeps it: its end, at the run's,
  // comes after every page's check of what the page left.
  KeptPluginHost keptPlugins;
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
    if (!options.page.freshPluginProcess) outputs.keptPlugins = &keptPlugins;
    // A single page's events, as they always were; several name their page.
    outputs.nameInOutput = end.several;
    // Written once the page is known to run here, not in the twin.
    if (end.several) outputs.header = "page: " + cli::EscapeControls(page);
    KeptStream kept(err);
    std::ostream pageErr(&kept);
    const auto begun = std::chrono::steady_clock::now();
    const auto finish = [&] {
      verdict.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      pageErr.flush();
      for (const std::string& line : kept.Lines()) verdict.runnerLines.push_back(line);
    };
    int status = cli::kExitOk;
    {
      std::optional<PageWatchdog> watchdog;
      if (options.page.inProcess) {
        watchdog.emplace(options.page.timeoutSeconds, [&] {
          std::ostringstream what;
          what << "page still running after " << options.page.timeoutSeconds
               << " s (--timeout): a call into the plug-in, loaded --in-process, never returned";
          pageErr << "error: " << what.str() << "; the run stops here\n";
          verdict.Fail(FailureKind::Timeout, what.str());
          finish();
          WriteVerdict(end, verdict);
          const int runStatus = WriteRunEnd(end, verdicts);
          err.flush();
          return runStatus;
        });
        outputs.beforeTwin = [&watchdog] { watchdog->Disarm(); };
      }
      const RunnerMemoryGuard memory(verdict);
      try {
        status = RunPage(pageOptions, plain, pageErr, outputs);
      } catch (const std::bad_alloc&) {
      }
      if (memory.Failed()) {
        const char line[] =
            "npzhost ran out of memory itself, outside the page's script heap; the page stopped "
            "there";
        pageErr << "error: " << line << "\n";
        verdict.failures.insert(verdict.failures.begin() + memory.FailuresBefore(),
                                Failure{FailureKind::MemoryLimit, line, "", 0});
      }
    }
    finish();
    // The twin of the other architecture ran every page and wrote every report.
    if (verdict.ranInTwin) return status;
    WriteVerdict(end, verdict);
  }
  return WriteRunEnd(end, verdicts);
}

}  // namespace npzhost::page
