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
#include "tools/npzhost/page/suite/plugin_crash_catch.h"
#include "tools/npzhost/page/suite/report_file.h"
#include "tools/npzhost/page/suite/run_interrupt.h"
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

// A JUnit or TAP report: on standard output, or in a file kept whole.
struct ReportPlace {
  const ReportRequest* request = nullptr;
  std::ostream* stream = nullptr;  // standard output
  std::optional<ReportFile> file;
};

// Where the run's end goes: the plain lines, the JSON report and every report.
struct RunEnd {
  std::ostream* plain = nullptr;
  std::ostream* jsonReport = nullptr;
  std::vector<ReportPlace> reports;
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

// Every report in its file as the verdicts stand; standard output's only
// when `last`, which it can be written once.
void WriteReports(const RunEnd& end, const std::vector<PageVerdict>& verdicts, bool last,
                  std::ostream& err) {
  for (const ReportPlace& place : end.reports) {
    if (!place.file && !last) continue;
    std::ostringstream text;
    if (place.request->format == "junit") WriteJUnitReport(text, verdicts, end.started);
    if (place.request->format == "tap") WriteTapReport(text, verdicts);
    if (place.stream) {
      *place.stream << text.str();
      place.stream->flush();
    } else if (const std::string why = place.file->Replace(text.str()); !why.empty()) {
      err << "npzhost: --report: " << why << std::endl;
    }
  }
}

// The verdicts of the pages run, and the running page's as a run ended
// while it ran shows it: what the reports say when nothing else is heard.
std::vector<PageVerdict> EndedWhile(std::vector<PageVerdict> verdicts, const std::string& page,
                                    const std::string& why, double seconds) {
  verdicts.emplace_back();
  verdicts.back().page = page;
  verdicts.back().seconds = seconds;
  verdicts.back().Fail(FailureKind::Interrupted, why);
  return verdicts;
}

// The summary and every report, from the verdicts so far; the run's status.
int WriteRunEnd(const RunEnd& end, const std::vector<PageVerdict>& verdicts, std::ostream& err) {
  const int status = RunStatus(verdicts);
  size_t passed = 0;
  for (const PageVerdict& verdict : verdicts) passed += verdict.Passed() ? 1 : 0;
  const Event summary = {{"event", "summary"}, {"pages", verdicts.size()},
                                  {"passed", passed}, {"failed", verdicts.size() - passed},
                                  {"status", status}};
  // Flushed: a run that stops from another thread ends without the streams' close.
  if (end.jsonReport) *end.jsonReport << JsonLine(summary) << std::endl;
  if (end.several && end.json) {
    *end.plain << JsonLine(summary) << "\n";
  } else if (end.several) {
    *end.plain << verdicts.size() << " pages: " << passed << " passed, " << verdicts.size() - passed
               << " failed\n";
  }
  WriteReports(end, verdicts, true, err);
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
  // Each file's place proven writable (or the system's reason given) before
  // any page runs; the JSON report's events are lines written as they happen.
  std::unique_ptr<std::ofstream> jsonFile;
  std::ostream* jsonReport = nullptr;
  std::vector<ReportPlace> reports;
  for (const ReportRequest& request : options.reports) {
    ReportPlace place;
    place.request = &request;
    if (request.path == "-") {
      place.stream = &out;
    } else {
      place.file.emplace(request.path);
      if (const std::string why = place.file->Replace(""); !why.empty()) {
        err << "npzhost: --report: " << why << "\n";
        return cli::kExitFailed;
      }
    }
    if (request.format != "json") {
      reports.push_back(std::move(place));
    } else if (place.stream) {
      jsonReport = &out;
    } else {
      jsonFile = std::make_unique<std::ofstream>(cli::Wide(request.path).c_str(),
                                                 std::ios::binary | std::ios::trunc);
      jsonReport = jsonFile.get();
    }
  }
  Dropped dropped;
  std::ostream nowhere(&dropped);
  RunEnd end;
  end.plain = reportOnStdout ? &nowhere : &out;
  end.jsonReport = jsonReport;
  end.reports = std::move(reports);
  end.json = options.page.json;
  SYSTEMTIME started;
  GetSystemTime(&started);
  end.started = Utc(started);
  std::ostream& plain = *end.plain;

  // Kept while the run goes, as a browser keeps it: its end, at the run's,
  // comes after every page's check of what the page left.
  KeptPluginHost keptPlugins;
  std::vector<PageVerdict> verdicts;
  std::vector<std::string> pages;
  if (std::string why; !ListPages(options.pages, &pages, &why)) {
    // The folder with no page is the run's one case, kept from running.
    err << "npzhost: " << why << "\n";
    verdicts.emplace_back();
    for (const std::string& named : options.pages) {
      std::vector<std::string> found;
      std::string unused;
      if (!ListPages({named}, &found, &unused)) verdicts.back().page = named;
    }
    verdicts.back().Fail(FailureKind::PageUnreadable, why);
    return WriteRunEnd(end, verdicts, err);
  }
  end.several = pages.size() > 1;

  // The page running and when it began, for an interrupt's verdict.
  RunLock lock;
  const std::string* running = nullptr;
  auto runningSince = std::chrono::steady_clock::now();
  bool ended = false;
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - runningSince).count();
  };
  const RunInterrupt interrupt([&](int status) {
    const RunLock::Held held(lock);
    if (ended) return status;
    const char* why = status == cli::kExitInterrupted
                          ? "Ctrl-C while the page ran: the run stopped there"
                          : "the console closed while the page ran: the run stopped there";
    err << "npzhost: " << why << ", the plug-in's process with it" << std::endl;
    std::vector<PageVerdict> sofar(verdicts.begin(), verdicts.end() - (running ? 1 : 0));
    if (running) {
      sofar = EndedWhile(std::move(sofar), *running, why, elapsed());
      WriteVerdict(end, sofar.back());
    }
    WriteRunEnd(end, sofar, err);
    err.flush();
    ended = true;
    return status;
  });

  for (const std::string& page : pages) {
    PageRunOptions pageOptions = options.page;
    pageOptions.pageFile = page;
    {
      const RunLock::Held held(lock);
      // Whole in its file while the page runs: a run killed, crashed or out
      // of memory from here on leaves it saying so.
      WriteReports(end, EndedWhile(verdicts, page, "the run ended while the page ran", 0), false,
                   err);
      verdicts.emplace_back();
      running = &page;
      runningSince = std::chrono::steady_clock::now();
    }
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
    // The page's last verdict, from a thread that ends the process after.
    const auto stopHere = [&](FailureKind kind, const std::string& what) {
      const RunLock::Held held(lock);
      pageErr << "error: " << what << "; the run stops here\n";
      verdict.Fail(kind, what);
      finish();
      WriteVerdict(end, verdict);
      const int runStatus = WriteRunEnd(end, verdicts, err);
      ended = true;
      err.flush();
      return runStatus;
    };
    int status = cli::kExitOk;
    {
      std::optional<PageWatchdog> watchdog;
      std::optional<PluginCrashCatch> crashCatch;
      if (options.page.inProcess) {
        watchdog.emplace(options.page.timeoutSeconds, [&] {
          std::ostringstream what;
          what << "page still running after " << options.page.timeoutSeconds
               << " s (--timeout): a call into the plug-in, loaded --in-process, never returned";
          return stopHere(FailureKind::Timeout, what.str());
        });
        crashCatch.emplace([&](const std::string& fault) {
          return stopHere(FailureKind::PluginCrashed,
                          "the plug-in crashed in the runner's process (--in-process): " + fault);
        });
        outputs.beforeTwin = [&watchdog, &crashCatch] {
          watchdog->Disarm();
          crashCatch.reset();
        };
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
    const RunLock::Held held(lock);
    finish();
    running = nullptr;
    // The twin of the other architecture ran every page and wrote every report.
    if (verdict.ranInTwin) {
      ended = true;
      return status;
    }
    WriteVerdict(end, verdict);
  }
  const RunLock::Held held(lock);
  ended = true;
  return WriteRunEnd(end, verdicts, err);
}

}  // namespace npzhost::page
