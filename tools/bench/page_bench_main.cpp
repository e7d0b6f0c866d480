// npzpagebench [--calls N] [--rounds N]
//
// What the script engine adds to a ciraw call: a page whose script makes N
// calls on an allowed site, run by `npzhost page`, against the same N calls
// made by the operation mode, in one process, with the companion control
// double. Both run the plug-in with its imports probed, as npzhost does.
// The page's fixed costs (loading the plug-in, the engine, unload) come out
// by subtracting a run of the same page making no call. Rounds alternate
// the two; the figures are medians. Beside them, the load of a page of
// 2,000 elements (parsed by the DOM library, one plug-in element, no call)
// and of the empty page, each a whole run from reading the file to unload,
// on the clock and in the process's processor time.
// The page's calls are timed twice, the plug-in in a process of its own (the
// default: this program started again in the plug-in side's role, with the
// control double there) and in the runner's (--in-process), paired in each
// round.
// Then a run of 100 small pages out of process, as CI runs a folder of them
// (`npzhost page FOLDER`), in pages per second: the plug-in's process kept
// for the run, against --fresh-plugin-process (one process per page),
// alternately for 3 rounds.
// Exit status: 0 when the engine's share per call and the cost of the
// plug-in's own process are within their targets.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/control_double.h"
#include "host/plugin_library.h"
#include "host/plugin_process/double_plugin_side.h"
#include "tools/bench/allowed_site_entry.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/operations/page_session.h"
#include "tools/npzhost/page/page_run.h"
#include "tools/npzhost/page/suite/page_suite.h"

namespace {

const char kAllowedHost[] = "bench.allowed";
constexpr double kTargetShare = 0.10;
constexpr double kTargetProcessRatio = 3.0;  // out of process against in process, per call

double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The process's processor time, user and kernel, in seconds: on a machine
// busy with other work it moves far less than the time on the clock.
double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& time) {
    return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string WritePage(const std::string& path, int calls) {
  std::ofstream page(path, std::ios::binary);
  page << "<embed id=\"zomtri\" type=\"application/zomtri\">\n<script>\n"
          "var plugin = document.getElementById('zomtri');\n"
          "for (var i = 0; i < " << calls << "; i++) plugin.ciraw();\n</script>\n";
  return path;
}

// A page of `elements` elements, an ordinary shop page's mix, with one plug-in element.
std::string WriteLargePage(const std::string& path, int elements) {
  std::ofstream page(path, std::ios::binary);
  page << "<!DOCTYPE html>\n<html><head><title>bench</title></head><body>\n"
          "<embed id=\"zomtri\" type=\"application/zomtri\" width=\"1\" height=\"1\">\n";
  for (int i = 0; i < elements - 8; i += 4) {
    page << "<div class=\"row\" id=\"r" << i << "\"><span>Item " << i
         << " &amp; more</span><a href=\"#i" << i << "\">details</a> <b>" << i << "</b></div>\n";
  }
  page << "<script>\nconsole.log(document.getElementsByTagName('*').length);\n</script>\n"
          "</body></html>\n";
  return path;
}

// One page run; its time in seconds, or a negative one if it did not run
// cleanly; its processor time to `processor`.
double TimePage(const npzhost::page::PageRunOptions& options, double* processor = nullptr) {
  std::ostringstream out, err;
  const double start = Seconds(), startProcessor = ProcessorSeconds();
  const int status = npzhost::page::RunPage(options, out, err);
  const double elapsed = Seconds() - start;
  if (processor) *processor = ProcessorSeconds() - startProcessor;
  if (status != 0) std::fprintf(stderr, "npzpagebench: page run failed (%d): %s%s", status,
                                out.str().c_str(), err.str().c_str());
  return status == 0 ? elapsed : -1;
}

constexpr int kSmallPages = 100;
constexpr int kSuiteRounds = 3;

// A folder of `count` small pages, each an element and one call on it.
std::string WriteSmallPages(const std::string& folder, int count) {
  CreateDirectoryA(folder.c_str(), nullptr);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\\page-%03d.html", i);
    std::ofstream page(folder + name, std::ios::binary);
    page << "<!DOCTYPE html>\n<p>page " << i << "</p>\n"
            "<embed id=\"zomtri\" type=\"application/zomtri\">\n"
            "<script>document.getElementById('zomtri').ciraw();</script>\n";
  }
  return folder;
}

void RemoveSmallPages(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\\page-%03d.html", i);
    DeleteFileA((folder + name).c_str());
  }
  RemoveDirectoryA(folder.c_str());
}

// One run of every page of the suite; its time in seconds, or a negative one
// if any page did not pass.
double TimeSuite(const npzhost::page::PageSuiteOptions& suite) {
  std::ostringstream out, err;
  const double start = Seconds();
  const int status = npzhost::page::RunPages(suite, out, err);
  const double elapsed = Seconds() - start;
  if (status != 0) std::fprintf(stderr, "npzpagebench: run of pages failed (%d): %s%s", status,
                                out.str().c_str(), err.str().c_str());
  return status == 0 ? elapsed : -1;
}

// N ciraw calls through the operation mode, on a page opened for them (the
// plug-in is loaded by one host at a time: its host table is module-wide).
double TimeOperations(const std::wstring& plugin, int calls) {
  npzhost::cli::PageSession session;
  session.NameOpenedKeys(false);  // as npzhost without --trace or --json
  std::string error;
  if (session.Open(plugin, kAllowedHost, &error) != 0) {
    std::fprintf(stderr, "npzpagebench: %s\n", error.c_str());
    return -1;
  }
  const npzhost::cli::Operation ciraw{npzhost::cli::OperationKind::Ciraw, ""};
  const double start = Seconds();
  for (int i = 0; i < calls; ++i) {
    if (session.Run(ciraw).kind != npzhost::cli::ResultKind::String) return -1;
  }
  return Seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = npzhost::plugin_process::RunIfPluginSideWithControlDouble(
          std::vector<std::string>(argv + 1, argv + argc))) {
    return *status;
  }
  int calls = 2000, rounds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--calls")) calls = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  if (calls <= 0 || rounds <= 0 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: npzpagebench [--calls N] [--rounds N]\n");
    return 2;
  }
  CoInitialize(nullptr);
  int status = 1;
  {
    npzhost::ControlDoubleRegistration control;
    npzbench::AllowedSiteEntry entry;
    if (FAILED(control.Result()) || !entry.Create(kAllowedHost)) {
      std::fprintf(stderr, "npzpagebench: cannot register the control double or the entry\n");
      return 1;
    }

    const std::wstring plugin = npzhost::ExecutableDirectory() + L"npzomtri.dll";
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    npzhost::page::PageRunOptions options;
    options.url = std::string("https://") + kAllowedHost + "/";
    options.pluginPath = npzhost::cli::Utf8(plugin);
    options.timeoutSeconds = 600;
    options.inProcess = true;
    npzhost::page::PageRunOptions empty = options;
    options.pageFile = WritePage(npzhost::cli::Utf8(folder) + "npzpagebench-calls.html", calls);
    empty.pageFile = WritePage(npzhost::cli::Utf8(folder) + "npzpagebench-empty.html", 0);
    npzhost::page::PageRunOptions large = empty;
    large.pageFile = WriteLargePage(npzhost::cli::Utf8(folder) + "npzpagebench-large.html", 2000);

    npzhost::page::PageRunOptions outOptions = options, outEmpty = empty;
    outOptions.inProcess = outEmpty.inProcess = false;

    std::vector<double> pagePerCall, outPerCall, operationPerCall, largeLoads, emptyLoads,
        outEmptyLoads, largeProcessor, emptyProcessor;
    bool clean = true;
    for (int round = 0; round < rounds && clean; ++round) {
      double fixedProcessor = 0, largeLoadProcessor = 0;
      const double page = TimePage(options), fixed = TimePage(empty, &fixedProcessor);
      const double outPage = TimePage(outOptions), outFixed = TimePage(outEmpty);
      const double operations = TimeOperations(plugin, calls);
      const double largeLoad = TimePage(large, &largeLoadProcessor);
      clean = page >= 0 && fixed >= 0 && outPage >= 0 && outFixed >= 0 && operations >= 0 &&
              largeLoad >= 0;
      pagePerCall.push_back((page - fixed) / calls);
      outPerCall.push_back((outPage - outFixed) / calls);
      outEmptyLoads.push_back(outFixed);
      operationPerCall.push_back(operations / calls);
      largeLoads.push_back(largeLoad);
      emptyLoads.push_back(fixed);
      largeProcessor.push_back(largeLoadProcessor);
      emptyProcessor.push_back(fixedProcessor);
    }
    npzhost::page::PageSuiteOptions keptSuite;
    keptSuite.page = outEmpty;
    keptSuite.pages.push_back(
        WriteSmallPages(npzhost::cli::Utf8(folder) + "npzpagebench-small", kSmallPages));
    npzhost::page::PageSuiteOptions freshSuite = keptSuite;
    freshSuite.page.freshPluginProcess = true;
    std::vector<double> keptRuns, freshRuns;
    for (int round = 0; round < kSuiteRounds && clean; ++round) {
      const double kept = TimeSuite(keptSuite), fresh = TimeSuite(freshSuite);
      clean = kept >= 0 && fresh >= 0;
      keptRuns.push_back(kept);
      freshRuns.push_back(fresh);
    }
    RemoveSmallPages(keptSuite.pages.front(), kSmallPages);
    DeleteFileA(options.pageFile.c_str());
    DeleteFileA(empty.pageFile.c_str());
    DeleteFileA(large.pageFile.c_str());
    if (clean) {
      const double page = Median(pagePerCall) * 1e6, operations = Median(operationPerCall) * 1e6;
      const double share = (page - operations) / operations;
      const double outPage = Median(outPerCall) * 1e6, ratio = outPage / page;
      std::printf("%d ciraw calls on an allowed page, medians of %d rounds\n", calls, rounds);
      std::printf("  from page script: %.2f us per call\n", page);
      std::printf("  operation mode:   %.2f us per call\n", operations);
      std::printf("  engine's share:   %+.1f%% per call (target <= %.0f%%: %s)\n", share * 100,
                  kTargetShare * 100, share <= kTargetShare ? "met" : "NOT met");
      std::printf("  plug-in in its own process: %.2f us per call, %.2fx in process (target <= "
                  "%.0fx: %s)\n",
                  outPage, ratio, kTargetProcessRatio,
                  ratio <= kTargetProcessRatio ? "met" : "NOT met");
      std::printf("page loads, medians of %d rounds, from reading the file to unload\n", rounds);
      std::printf("  2,000-element page: %.1f ms (processor time %.1f ms)\n",
                  Median(largeLoads) * 1e3, Median(largeProcessor) * 1e3);
      std::printf("  empty page:         %.1f ms (processor time %.1f ms)\n",
                  Median(emptyLoads) * 1e3, Median(emptyProcessor) * 1e3);
      std::printf("  empty page, plug-in in its own process: %.1f ms\n",
                  Median(outEmptyLoads) * 1e3);
      const double kept = Median(keptRuns), fresh = Median(freshRuns);
      std::printf("%d small pages in one run, plug-in in its own process, medians of %d rounds\n",
                  kSmallPages, kSuiteRounds);
      std::printf("  its process kept for the run:  %.1f pages/s (%.2f s)\n", kSmallPages / kept,
                  kept);
      std::printf("  --fresh-plugin-process:        %.1f pages/s (%.2f s), kept/fresh time %.2f\n",
                  kSmallPages / fresh, fresh, kept / fresh);
      status = share <= kTargetShare && ratio <= kTargetProcessRatio ? 0 : 3;
    }
  }
  CoUninitialize();
  return status;
}
