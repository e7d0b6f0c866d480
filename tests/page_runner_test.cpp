// Real pages from tests/pages run by `npzhost page` against the built
// plug-in, with the companion control double standing in for the control:
// what the page's script sees and prints, and what the plug-in read.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/control_double.h"
#include "host/plugin_library.h"
#include "tests/support/allow_list_paths.h"
#include "tests/support/allow_list_state.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/page/suite/junit_report.h"
#include "tools/npzhost/page/page_cli.h"
#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/page_run.h"
#include "tools/npzhost/page/suite/page_list.h"
#include "tools/npzhost/page/suite/page_suite.h"
#include "tools/npzhost/page/suite/tap_report.h"
#include "tools/npzhost/page/window/page_window.h"

#include <CLI/CLI.hpp>

namespace npzhost::page {
namespace {

const char kRefusedUrl[] = "https://evil.page-runner.test/";
// What page script gets for a refused call: the browsers' own text.
const char kRefusal[] = "Error calling method on NPObject!";

struct PageOutcome {
  int status;
  std::vector<std::string> lines;
  std::string err;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A browser profile's folder of its own in the temporary folder, with
// the prefs.js written; gone with its files at the end.
class ScratchProfile {
 public:
  explicit ScratchProfile(const char* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = cli::Utf8(temp) + name;
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  ~ScratchProfile() {
    for (const char* file : {"\\prefs.js", "\\user.js"}) DeleteFileA((folder_ + file).c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  ScratchProfile(const ScratchProfile&) = delete;
  ScratchProfile& operator=(const ScratchProfile&) = delete;
  const std::string& Folder() const { return folder_; }
  void WritePrefs(const std::string& prefs) const {
    std::ofstream(folder_ + "\\prefs.js", std::ios::binary) << prefs;
  }

 private:
  std::string folder_;
};

class PageRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_.emplace();
    ASSERT_EQ(S_OK, control_->Result());
    control_->Script() = ControlScript{};
    control_->ResetCounts();
  }

  // The suite runs twice: with the plug-in in a process of its own, as the
  // browsers run it (this program, started in the plug-in side's role, with
  // the control double registered there), and once more in this process.
  static bool InProcess() { return std::getenv("NPZ_PAGE_TESTS_IN_PROCESS") != nullptr; }
  // The control double's counts and script are this process's only when the
  // plug-in runs here.
  static bool ControlIsHere() { return InProcess(); }

  static PageRunOptions Options(const std::string& page, const std::string& url) {
    PageRunOptions options;
    options.inProcess = InProcess();
    options.pageFile = page.find(':') == std::string::npos ? NPZ_TEST_PAGES + page : page;
    options.url = url;
    options.pluginPath = cli::Utf8(ExecutableDirectory() + L"npzomtri.dll");
    // Far beyond what a page takes, so that a machine busy with other tests
    // cannot stop one; the tests of the bound itself set 1 s.
    options.timeoutSeconds = 60;
    return options;
  }

  static PageOutcome Run(const PageRunOptions& options) {
    std::stringbuf printed;
    return Run(options, printed);
  }

  // What the runner prints goes to `printed` as it is said.
  static PageOutcome Run(const PageRunOptions& options, std::stringbuf& printed) {
    std::ostream out(&printed);
    std::ostringstream err;
    PageOutcome outcome{RunPage(options, out, err), {}, err.str()};
    // Every script value the runner took is given back before the engine goes.
    EXPECT_EQ(std::string::npos, outcome.err.find("still held by the runner")) << outcome.err;
    std::istringstream lines(printed.str());
    for (std::string line; std::getline(lines, line);) outcome.lines.push_back(line);
    return outcome;
  }

  static PageOutcome Run(const std::string& page, const std::string& url) {
    return Run(Options(page, url));
  }

  std::optional<ControlDoubleRegistration> control_;
  npztest::AllowedSites sites_;
};

TEST_F(PageRunnerTest, AllowListEntryDecidesWhatTheGuardedCallGives) {
  const std::string allowed = "console.log: ciraw: ciraw-result";
  const std::string refused = std::string("console.log: refused: ") + kRefusal;
  const struct {
    const char* entry;  // null: nothing listed
    const char* url;
    std::string line;
  } cases[] = {
      {nullptr, kRefusedUrl, refused},
      {"www.page-runner.test", "https://www.page-runner.test/", allowed},
      {"page-runner.test", "https://deep.www.page-runner.test/app", allowed},
      {"page-runner.test", "https://page-runner.test.evil.example/", refused},
      {"shop.page-runner.test", "https://SHOP.Page-Runner.test:8443/", allowed},
      {"*", "https://anything.example/", allowed},
      {"*", "", allowed},  // the page's own file: URL, whose host name is empty
  };
  for (const auto& c : cases) {
    if (c.entry) sites_.Allow(c.entry);
    const PageOutcome outcome = Run("guarded_call.html", c.url);
    EXPECT_EQ(cli::kExitOk, outcome.status) << c.url << ": " << outcome.err;
    EXPECT_EQ(c.line + "\n", Joined(outcome.lines)) << (c.entry ? c.entry : "(none)") << ", " << c.url;
    sites_.Clear();
  }
}

// A browser opens one top-level window after another: each has its own
// document, globals and location, which is what the plug-in checks, and
// both use the one plug-in the browser loaded (its one process).
TEST_F(PageRunnerTest, WindowsOfOneBrowserHaveTheirOwnDocumentAndShareThePlugin) {
  sites_.Allow("one.page-runner.test");
  const PageRunOptions options = Options("window_pair.html", "");
  std::ostringstream out, err;
  Browser browser(options, out, err);
  ASSERT_TRUE(browser.Start());
  const struct {
    const char* url;
    std::string lines;
  } windows[] = {
      {"https://one.page-runner.test/a/",
       "console.log: location: https://one.page-runner.test/a/, the earlier window's global: undefined\n"
       "console.log: ciraw: ciraw-result\n"},
      {"https://two.page-runner.test/b/",
       "console.log: location: https://two.page-runner.test/b/, the earlier window's global: undefined\n"
       "console.log: refused: " + std::string(kRefusal) + "\n"},
  };
  std::optional<HMODULE> module;
  std::optional<DWORD> process;
  for (const auto& w : windows) {
    const size_t printed = out.str().size();
    {
      PageWindow window(browser);
      ASSERT_EQ(cli::kExitOk, window.Open(options.pageFile, w.url)) << err.str();
      window.Run();
      EXPECT_EQ(w.url, window.Location().href);
    }
    EXPECT_EQ(w.lines, out.str().substr(printed)) << w.url << ": " << err.str();
    PluginHost& host = browser.PluginHost().Host();
    ASSERT_TRUE(browser.PluginHost().Started()) << w.url;
    if (InProcess()) {
      if (!module) module = host.Library().Module();
      EXPECT_EQ(*module, host.Library().Module()) << "the DLL loaded again for " << w.url;
    } else {
      ASSERT_NE(nullptr, host.Process()) << w.url;
      if (!process) process = host.Process()->ProcessId();
      EXPECT_EQ(*process, host.Process()->ProcessId()) << "a new plug-in process for " << w.url;
    }
  }
  browser.Finish();
  EXPECT_EQ(cli::kExitOk, browser.Verdict().Status()) << out.str() << err.str();
  EXPECT_EQ(std::string::npos, err.str().find("still held by the runner")) << err.str();
}

// What location gives the page, and the name the plug-in read: the first
// open of its allow-list walk is of that very name (of "*" for an empty one).
TEST_F(PageRunnerTest, UrlGivesTheHostNameThePluginReads) {
  const struct {
    const char* url;
    const char* parts;  // href | protocol | host | hostname | port | pathname | search | hash
  } cases[] = {
      {"https://Shop.Example.TEST/a/b?q=1#h",
       "https://shop.example.test/a/b?q=1#h | https: | shop.example.test | shop.example.test |  | /a/b | ?q=1 | #h"},
      {"http://example.test:8080/", "http://example.test:8080/ | http: | example.test:8080 | example.test | 8080 | / |  | "},
      {"https://example.test:443/", "https://example.test/ | https: | example.test | example.test |  | / |  | "},
      {"https://user:pw@example.test/", "https://user:pw@example.test/ | https: | example.test | example.test |  | / |  | "},
      {"https://example.test./", "https://example.test./ | https: | example.test. | example.test. |  | / |  | "},
      {"http://192.168.0.1/", "http://192.168.0.1/ | http: | 192.168.0.1 | 192.168.0.1 |  | / |  | "},
      {"http://3232235521/", "http://192.168.0.1/ | http: | 192.168.0.1 | 192.168.0.1 |  | / |  | "},
      {"http://[2001:DB8::1]:8080/", "http://[2001:db8::1]:8080/ | http: | [2001:db8::1]:8080 | [2001:db8::1] | 8080 | / |  | "},
      {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/ | https: | xn--bcher-kva.example | xn--bcher-kva.example |  | / |  | "},
      {"file:///C:/pages/x.html", "file:///C:/pages/x.html | file: |  |  |  | /C:/pages/x.html |  | "},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("url_parts.html", c.url);
    options.json = options.trace = true;
    const PageOutcome outcome = Run(options);
    ASSERT_EQ(cli::kExitOk, outcome.status) << c.url << ": " << outcome.err;
    std::string parts, firstOpen;
    for (const std::string& line : outcome.lines) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] == "console.log") parts = event["text"];
      if (event["event"] == "call" && !event["registry"].empty()) firstOpen = event["registry"][0]["path"];
    }
    EXPECT_EQ(c.parts, parts) << c.url;
    std::string expected = c.parts;
    for (int i = 0; i < 3; ++i) expected = expected.substr(expected.find(" | ") + 3);
    expected = expected.substr(0, expected.find(" | "));
    EXPECT_EQ(std::string(npztest::kAllowListRoot) + (expected.empty() ? "*" : expected), firstOpen)
        << c.url << ": the name the plug-in read";
  }
}

TEST_F(PageRunnerTest, TimestampRoundTripKeepsNonAsciiText) {
  // The double keeps what was written, as the control does.
  ControlDoubleRegistration& control = *control_;
  control.Script().onCall = [&control] {
    if (!control.Counts().putValues.empty()) {
      control.Script().getTimestamp.text = control.Counts().putValues.back();
    }
  };
  PageRunOptions options = Options("timestamp_round_trip.html", kRefusedUrl);
  options.inProcess = true;  // the control's script is this process's
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ("console.log: Zeit: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC\n"
            "console.log: true 15\n",
            Joined(outcome.lines));
  ASSERT_EQ(1u, control.Counts().putValues.size());
  EXPECT_EQ(std::wstring(L"Zeit: \u00e9 \u20ac \xD83D\xDE00 \u65e5\u672c"), control.Counts().putValues[0]);
}

TEST_F(PageRunnerTest, MembersAnswerAsTheClassTableSays) {
  const PageOutcome outcome = Run("members.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitPageError, outcome.status);
  EXPECT_EQ(
      "console.log: call: kbt_default_invoked\n"
      "console.log: call with arguments: kbt_default_invoked\n"
      "console.log: typeof ciraw: function in: true\n"
      "console.log: typeof nosuch: undefined in: false\n"
      "console.log: expando: 5\n"
      "console.log: number: Error setting property on NPObject!\n"
      "console.log: element: zomtri EMBED application/zomtri\n"
      // As the browsers word it: the engine itself says only "not a function".
      "error: TypeError: plugin.nosuch is not a function (members.html:13)\n",
      Joined(outcome.lines));
  if (ControlIsHere()) {
    EXPECT_EQ(0, control_->Counts().putTimestamp) << "a number reached put_timestamp";
  }
}

TEST_F(PageRunnerTest, MissingControlMakesEveryMethodThrow) {
  control_.reset();
  sites_.Allow("www.page-runner.test");
  PageRunOptions options = Options("guarded_call.html", "https://www.page-runner.test/");
  options.trace = true;
  options.inProcess = true;  // the control is unregistered in this process only
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  const std::string text = Joined(outcome.lines);
  EXPECT_NE(std::string::npos, text.find("plug-in zomtri.ciraw(): refused\n"
                                         "  why: the object has no companion control: "
                                         "CoCreateInstance answered REGDB_E_CLASSNOTREG "
                                         "(0x80040154): class not registered\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find(std::string("console.log: refused: ") + kRefusal)) << text;
}

// A call refused for want of the companion control is the setup's fault,
// not the page's: its reason is said once without --trace, and is the
// failure's text under --fail-on-refusal. The allow list's refusal is the
// page's expected answer, and says nothing more.
TEST_F(PageRunnerTest, RefusalTheAllowListDidNotDecideSaysWhy) {
  const std::string reason =
      "the object has no companion control: CoCreateInstance answered REGDB_E_CLASSNOTREG "
      "(0x80040154): class not registered";
  const std::string why = "warning: plug-in zomtri.ciraw() refused: " + reason + "\n";
  const std::string refused = std::string("console.log: refused: ") + kRefusal + "\n";
  const struct {
    bool control;
    const char* url;
    bool failOnRefusal;
    int status;
    std::string lines;
    std::string failure;  // the deciding failure's text, or empty
  } cases[] = {
      {false, "https://www.page-runner.test/", false, cli::kExitOk, why + refused, ""},
      {false, "https://www.page-runner.test/", true, cli::kExitOperationRefused, why + refused,
       "plug-in zomtri.ciraw() refused: " + reason},
      {true, kRefusedUrl, false, cli::kExitOk, refused, ""},
  };
  sites_.Allow("www.page-runner.test");
  for (const auto& c : cases) {
    if (!c.control) control_.reset();
    PageRunOptions options = Options("guarded_call.html", c.url);
    options.inProcess = true;  // the control is unregistered in this process only
    options.failOnRefusal = c.failOnRefusal;
    PageVerdict verdict;
    PageOutputs outputs;
    outputs.verdict = &verdict;
    std::ostringstream out, err;
    EXPECT_EQ(c.status, RunPage(options, out, err, outputs)) << c.url << ": " << err.str();
    EXPECT_EQ(c.lines, out.str()) << c.url;
    const Failure* deciding = verdict.Deciding();
    EXPECT_EQ(c.failure, deciding ? deciding->message : "") << c.url;
    if (!control_) control_.emplace();
  }
}

// A type no plug-in serves is said without --trace, with the file passed
// over and why: here the one DLL found is not of the browser's architecture.
TEST_F(PageRunnerTest, NoPluginForTheTypeIsAWarning) {
  if (InProcess()) GTEST_SKIP() << "a browser of the other architecture in process is its npzhost's";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"npzhost-other-arch-only";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((ExecutableDirectory() + L"npzomtri.dll").c_str(),
                        (folder + L"\\npzomtri.dll").c_str(), FALSE));
  PageRunOptions options = Options("guarded_call.html", kRefusedUrl);
  options.pluginPath.clear();
  options.pluginsDir = cli::Utf8(folder);
  options.arch = cli::HostArch() == cli::PeArch::kX64 ? "x86" : "x64";
  const PageOutcome outcome = Run(options);
  DeleteFileW((folder + L"\\npzomtri.dll").c_str());
  RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  const std::string warning = "warning: no plug-in was found for type application/zomtri (skipped " +
                              cli::Utf8(folder) + "\\npzomtri.dll: ";
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_EQ(warning, outcome.lines[0].substr(0, warning.size())) << Joined(outcome.lines);
  EXPECT_NE(std::string::npos, outcome.lines[0].find("): zomtri and the page run without it"))
      << outcome.lines[0];
}

TEST_F(PageRunnerTest, TwoElementsAreTwoInstancesWithTwoObjects) {
  const PageOutcome outcome = Run("two_elements.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      // Every <embed> is one of document.embeds, and an ordinary element of another type.
      "console.log: 2 1 true true\n"
      "console.log: kbt_default_invoked kbt_default_invoked\n"
      "console.log: <embed id=\"other\" type=\"application/x-other\">\n",
      Joined(outcome.lines));
  if (!ControlIsHere()) return;
  EXPECT_EQ(2, control_->Counts().created) << "one control per script object";
  EXPECT_EQ(0, control_->Counts().live) << "controls left after unload";
  EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), control_->Counts().putValues);
}

TEST_F(PageRunnerTest, ScriptsEventsAndTimersRunInBrowserOrder) {
  const PageOutcome outcome = Run("order.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: script 1\n"
      "console.log: script 2, from a file\n"
      "console.log: script 3\n"
      "alert: done\n"
      "console.log: DOMContentLoaded\n"
      // window.onload holds its place from when it was set: before the listener.
      "console.log: onload\n"
      "console.log: load listener\n"
      "console.log: timeout 0 from load\n"
      "console.log: interval 1\n"
      "console.log: timeout 1000\n"
      "console.log: interval 2\n"
      "console.log: timeout 2000\n"
      "console.log: interval 3\n",
      Joined(outcome.lines));
}

TEST_F(PageRunnerTest, PageCannotReplaceItsLocation) {
  sites_.Allow("allowed.page-runner.test");
  const PageOutcome outcome = Run("replace_location.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  // Each assignment is a navigation a browser would start: a line, nothing done.
  EXPECT_EQ(std::string("navigate: location = https://allowed.page-runner.test/ (not followed)\n"
                        "navigate: location.hostname = allowed.page-runner.test (not followed)\n"
                        "navigate: location.href = https://allowed.page-runner.test/ (not followed)\n"
                        "console.log: defineProperty: TypeError\n"
                        "console.log: defineProperty hostname: TypeError\n"
                        "navigate: location = [object Object] (not followed)\n"
                        "console.log: hostname: evil.page-runner.test\n"
                        "console.log: refused: ") + kRefusal + "\n",
            Joined(outcome.lines));
}

TEST_F(PageRunnerTest, ErrorsNameTheirFileAndLine) {
  const struct {
    const char* page;
    int status;
    std::string lines;
  } cases[] = {
      {"syntax_error.html", cli::kExitPageError,
       "console.log: first script\n"
       "error: SyntaxError: unexpected token in expression: ';' (syntax_error.html:7:14)\n"
       "console.log: third script\n"},
      // An exception in a listener is reported, not thrown to the script
      // that dispatched; the next listener runs.
      {"listener_errors.html", cli::kExitPageError,
       "console.log: handler kept: true\n"
       "error: Error: from a listener (listener_errors.html:5)\n"
       "console.log: object listener: click\n"
       "console.log: click returned\n"},
      {"uncaught_refusal.html", cli::kExitPageError,
       "error: Error: Error calling method on NPObject! (uncaught_refusal.html:6)\n"},
      // The bound runs from the first byte read: it is far beyond what the
      // page does before its loop, however busy the machine. The place of a
      // stop is the last one the engine noted: a loop's head notes none, so
      // an empty loop is placed at the call before it.
      {"runaway_loop.html", cli::kExitPageTimeout,
       "console.log: before the loop\n"
       "error: page still running after 10 s (--timeout), stopped (runaway_loop.html:3)\n"},
      // A loop that only allocates is stopped by the allocator's look at the
      // deadline (the place: the last call before the loop, where the engine
      // last noted one).
      {"allocation_loop.html", cli::kExitPageTimeout,
       "error: page still running after 10 s (--timeout), stopped (allocation_loop.html:4)\n"},
      // Past the cap the page gets the browsers' out-of-memory error and
      // stops; the run says why.
      {"runaway_allocation.html", cli::kExitPageMemory,
       "error: the page's script heap reached --memory-limit (64 MB)\n"
       "error: InternalError: out of memory (runaway_allocation.html:6)\n"},
      // Runaway recursion is a catchable error, in page script and in the DOM
      // library; a deep tree clones.
      {"runaway_recursion.html", cli::kExitPageError,
       "console.log: caught InternalError: true\n"
       "console.log: cloned\n"
       "error: InternalError: too much recursion (runaway_recursion.html:3)\n"
       "console.log: the page goes on\n"},
      {"runaway_interval.html", cli::kExitPageTimeout,
       "error: page still running after 10 s (--timeout), stopped (a timer set at runaway_interval.html:4)\n"},
      // A checkpoint whose jobs queue one another never ends: the stop is a
      // timeout at the line of the job it stopped, and the jobs left unrun
      // are nobody's leak.
      {"never_settling.html", cli::kExitPageTimeout,
       "console.log: the chain begins\n"
       "error: page still running after 10 s (--timeout), stopped (never_settling.html:5)\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, kRefusedUrl);
    if (c.status == cli::kExitPageTimeout) options.timeoutSeconds = 10;
    if (c.status == cli::kExitPageMemory) options.memoryLimitMb = 64;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(c.status, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << c.page;
  }
}

// An answer of the plug-in's that the heap has no room for fails the call,
// as any allocation at the cap does: the page never gets the engine's error
// as the answer, and the cap is the page's verdict even where the page
// caught what its call threw.
TEST_F(PageRunnerTest, AnswerWithoutRoomAtTheCapFailsTheCall) {
  const struct {
    const char* page;
    std::string lines;
  } cases[] = {
      {"answer_at_cap.html",
       "error: the page's script heap reached --memory-limit (64 MB)\n"
       "error: InternalError: out of memory (answer_at_cap.html:7)\n"},
      {"answer_at_cap_caught.html",
       "error: the page's script heap reached --memory-limit (64 MB)\n"
       "error: InternalError: out of memory (answer_at_cap_caught.html:3)\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, kRefusedUrl);
    options.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npecho.dll");
    options.memoryLimitMb = 64;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitPageMemory, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << c.page;
  }
}

// What only a Promise job that never ran, or a finalizer never called, still
// holds when the page goes is the engine's to free, not a leak of the runner's.
TEST_F(PageRunnerTest, ValuesOfUnrunJobsAndFinalizersAreNoLeakOfTheRunners) {
  const struct {
    const char* page;
    int status;
  } cases[] = {
      {"finalization_registry.html", cli::kExitOk},
      {"job_left_at_timeout.html", cli::kExitPageTimeout},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, kRefusedUrl);
    options.timeoutSeconds = 1;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(c.status, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ("", outcome.err) << c.page;
  }
}

TEST_F(PageRunnerTest, PageOfSeveralMebibytesRuns) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::string path = cli::Utf8(folder) + "npzhost-large-page.html";
  const int fillerLines = 60000;
  {
    std::ofstream page(path, std::ios::binary);
    for (int i = 0; i < fillerLines; ++i) {
      page << "<p class=\"row\">Row " << i << " &amp; some filler text to make the page large &lt;ok&gt;</p>\n";
    }
    page << "<embed id=\"zomtri\" type=\"application/zomtri\">\n<script>\n"
            "console.log(document.embeds.length);\n"
            "document.getElementById('zomtri').ciraw();\n</script>\n";
  }
  std::ifstream written(path, std::ios::binary | std::ios::ate);
  ASSERT_GT(static_cast<long long>(written.tellg()), 4ll << 20) << "not several MiB";
  written.close();
  PageRunOptions options = Options(path, kRefusedUrl);
  options.timeoutSeconds = 120;  // its parse builds 60,000 elements, within the bound
  const PageOutcome outcome = Run(options);
  DeleteFileA(path.c_str());
  EXPECT_EQ(cli::kExitPageError, outcome.status) << outcome.err;
  EXPECT_EQ("console.log: 1\nerror: Error: " + std::string(kRefusal) + " (npzhost-large-page.html:" +
                std::to_string(fillerLines + 4) + ")\n",
            Joined(outcome.lines));
}

TEST_F(PageRunnerTest, TraceShowsTheWalkUnderTheCallAndJsonOneObjectPerEvent) {
  PageRunOptions options = Options("guarded_call.html", kRefusedUrl);
  options.trace = true;
  const std::string text = Joined(Run(options).lines);
  const char* expected[] = {
      "plug-in zomtri.ciraw(): refused\n"
      "  host NPN_GetValue(15)\n"
      "  host NPN_GetStringIdentifier(location)\n"
      "  host NPN_GetProperty(location)\n"
      "  host NPN_GetStringIdentifier(hostname)\n"
      "  host NPN_GetProperty(hostname)\n"
      "  host NPN_ReleaseVariantValue\n"
      "  host NPN_ReleaseVariantValue\n"
      "  host NPN_ReleaseObject\n"
      "  host name read: \"evil.page-runner.test\" (21 bytes)\n"
      "  registry HKEY_CURRENT_USER\\",
      "evil.page-runner.test: absent [shared view]\n",
      "AllowedDomains\\*: absent [shared view; 3 times, once per level]\n",
      "  why: no allow-list entry for \"evil.page-runner.test\", its parent domains or \"*\" "
      "(24 registry opens, none found)\n"
      "console.log: refused: "};
  size_t at = 0;
  for (const char* part : expected) {
    at = text.find(part, at);
    EXPECT_NE(std::string::npos, at) << "missing, in order: " << part << "\n--- in\n" << text;
    if (at == std::string::npos) return;
  }

  options.trace = false;
  options.json = true;
  const PageOutcome json = Run(options);
  std::vector<std::string> events;
  for (const std::string& line : json.lines) {
    EXPECT_EQ(0u, line.rfind("{\"event\":", 0)) << "not named first: " << line;
    const nlohmann::json event = nlohmann::json::parse(line);
    events.push_back(event["event"].get<std::string>() +
                     (event.contains("answered") ? event["answered"].dump() : ""));
  }
  EXPECT_EQ("plug-in\nlayout\nplug-in\nembed\nembed\ncallfalse\nconsole.log\nunload\nunload\n", Joined(events))
      << Joined(json.lines);
}

TEST_F(PageRunnerTest, PageThatCannotRunSaysWhyWithItsExitCode) {
  const std::string pages = NPZ_TEST_PAGES;
  const std::string fixtures = cli::Utf8(ExecutableDirectory()) + "fixtures\\";
  const struct {
    std::string page, url, plugin;  // an empty plugin: the built one
    int status;
    std::string err;  // what stderr starts with
    std::string out;
  } cases[] = {
      {pages + "no_such_page.html", "", "", cli::kExitFailed,
       "npzhost: cannot read the page " + pages + "no_such_page.html: " +
           cli::Win32ErrorText(ERROR_FILE_NOT_FOUND) + "\n", ""},
      {pages + "guarded_call.html", "no-scheme.example", "", cli::kExitUsage,
       "npzhost: --url: not an absolute URL: 'no-scheme.example'", ""},
      {pages + "guarded_call.html", kRefusedUrl, pages + "guarded_call.html", cli::kExitNotAPlugin,
       "npzhost: " + pages + "guarded_call.html: ", ""},
      {pages + "guarded_call.html", kRefusedUrl, fixtures + "nprefusenew.dll",
       cli::kExitPluginRefused, "",
       "error: NPP_New refused for zomtri: NPERR_OUT_OF_MEMORY_ERROR (5)\n"
       "console.log: refused: not a function\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, c.url);
    if (!c.plugin.empty()) options.pluginPath = c.plugin;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(c.status, outcome.status) << c.page << " " << c.url << ": " << outcome.err;
    EXPECT_EQ(c.err, outcome.err.substr(0, c.err.size())) << c.page << " " << c.url;
    EXPECT_EQ(c.out, Joined(outcome.lines)) << c.page << " " << c.url;
  }
}

// Attributes as written, names in lower case and values decoded; an
// <object>'s params after a PARAM entry with a null value.
TEST_F(PageRunnerTest, EachElementReachesNppNewAsABrowserPassesIt) {
  PageRunOptions options = Options("element_arguments.html", kRefusedUrl);
  options.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npecho.dll");
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      // An <embed hidden> is made at no size; an element without one at 300x150.
      "console.log: mode 1: id=first;type=application/zomtri;width=1;height=2;hidden=; window 0x0\n"
      "console.log: mode 1: id=second;type=application/zomtri;data=x&y;PARAM=(null);mode=a<b;"
      "empty=; window 300x150\n"
      "console.log: mode 1: id=third;type=application/zomtri;width=40;height=30; window 40x30\n",
      Joined(outcome.lines));
}

TEST_F(PageRunnerTest, UnloadReportsWhatThePluginLeftBehind) {
  PageRunOptions options = Options("leak_check.html", kRefusedUrl);
  options.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npleaky.dll");
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitLeftBehind, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: kept\n"
      "error: the window of zomtri is still subclassed after NPP_Destroy\n"
      "error: 1 object never released\n"  // the page's object it kept
      "error: 1 block of host memory never given back\n",
      Joined(outcome.lines));
}

// A temporary page written by the test itself, removed again.
class TemporaryPage {
 public:
  TemporaryPage(const std::string& name, const std::string& html) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = cli::Utf8(folder) + name;
    std::ofstream(path_, std::ios::binary) << html;
  }
  ~TemporaryPage() { DeleteFileA(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The parser runs each script at its end tag, seeing the document parsed so
// far; document.write puts its markup right after the writing script.
TEST_F(PageRunnerTest, ParserRunsEachScriptAtItsEndTag) {
  const PageOutcome outcome = Run("parse_order.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: head: null loading\n"
      "console.log: after write: zomtri\n"
      "console.log: order: status zomtri written later\n"
      "console.log: status: ready, B, function\n"
      "console.log: clicked pay click\n"  // an inline handler attribute
      "console.log: named: true true true true signer application/zomtri\n",
      Joined(outcome.lines));
}

// A script inserted by script runs at its insertion (one with src on the
// next turn); one set as markup never runs.
TEST_F(PageRunnerTest, ScriptsInsertedByScriptRunAsInABrowser) {
  const PageOutcome outcome = Run("inserted_scripts.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: inserted inline script runs at its insertion\n"
      "console.log: after the insertion\n"
      "console.log: after the file script's insertion\n"
      "console.log: script 2, from a file\n",
      Joined(outcome.lines));
}

// Which elements get an instance, and when it goes: none for hidden ones or
// an object's fallback, one at the first access after insertion, destroyed
// on the turn after removal (a held method then throws), a new one when put back.
TEST_F(PageRunnerTest, PluginElementsLiveAsInABrowser) {
  PageRunOptions options = Options("element_life.html", kRefusedUrl);
  options.trace = true;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  std::vector<std::string> page, notes;
  for (const std::string& line : outcome.lines) {
    if (line.rfind("console.log: ", 0) == 0) page.push_back(line);
    if (line.find(": no instance: ") != std::string::npos) notes.push_back(line);
  }
  EXPECT_EQ(
      "console.log: styled: none\n"
      "console.log: hidden: none\n"
      "console.log: fallback: none\n"
      "console.log: outer: instance\n"
      "console.log: shown: instance\n"
      "console.log: other: none\n"
      "console.log: before insertion: undefined\n"
      "console.log: inserted: function, function\n"
      "console.log: removed, same turn: function\n"
      "console.log: toggled: function\n"
      "console.log: held method after removal: Bad NPObject as private data!\n"
      "console.log: removed, later turn: undefined\n"
      "console.log: put back: function\n"
      "console.log: display none, later turn: undefined\n"
      "console.log: moved, later turn: function\n"
      "console.log: shown again: function\n",
      Joined(page));
  EXPECT_EQ(
      "embed: styled: no instance: an ancestor div is display:none (inline style)\n"
      "embed: hidden: no instance: an ancestor div is display:none (hidden attribute)\n"
      "embed: fallback: no instance: fallback content of an <object> that shows the plug-in\n"
      "embed: unknown: no instance: type application/x-unknown is not served by the plug-in\n"
      "embed: other: no instance: type application/x-other is not served by the plug-in\n"
      "embed: toggled: no instance: it is display:none (inline style)\n",
      Joined(notes));
  if (!ControlIsHere()) return;
  EXPECT_EQ(6, control_->Counts().created) << "outer, shown, made and toggled, each twice";
  EXPECT_EQ(0, control_->Counts().live) << "controls left after unload";
}

// Every way of taking an element out of the document ends its instance on
// the turn after: innerHTML = '' on its container, replaceChild, removing an
// ancestor, textContent = ''.
TEST_F(PageRunnerTest, EveryWayOfRemovalEndsTheInstance) {
  PageRunOptions options = Options("removal_ways.html", kRefusedUrl);
  options.trace = true;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  std::vector<std::string> shown;
  for (const std::string& line : outcome.lines) {
    if (line.rfind("console.log: ", 0) == 0 || line.rfind("remove: ", 0) == 0) shown.push_back(line);
  }
  std::string expected;
  for (const char* id : {"inner", "replaced", "ancestor", "text"}) {
    expected += std::string("remove: ") + id + ": instance destroyed, 1 object of it invalidated and freed\n";
  }
  const std::string gone = ": Bad NPObject as private data!";
  expected += "console.log: inner" + gone + ", replaced" + gone + ", ancestor" + gone + ", text" + gone + "\n";
  EXPECT_EQ(expected, Joined(shown));
  if (ControlIsHere()) EXPECT_EQ(0, control_->Counts().live) << "controls left after unload";
}

// A change on an ancestor counts as one on the element: a container shown
// gives its plug-in element an instance, one hidden takes it (a method held
// from before then throws), and an <object> whose type is no longer served
// shows its fallback, which gets one. CSS names are read in any case
// ("DISPLAY:NONE" then style.display = 'block' or '' shows it), an inline style
// wins over the hidden attribute, and a <datalist> hides what it holds, as
// the browsers' style sheet says.
TEST_F(PageRunnerTest, AncestorsStyleDecidesTheInstanceOnTheTurnAfter) {
  const PageOutcome outcome = Run("ancestor_style.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: parsed: late none, shown instance, inner none, cased none, cleared none, styled instance, "
      "listed none\n"
      "console.log: held method: Bad NPObject as private data!\n"
      "console.log: later turn: late instance, shown none, inner instance, cased instance, cleared instance "
      "(display: block; | color: red;)\n",
      Joined(outcome.lines));
  if (!ControlIsHere()) return;
  EXPECT_EQ(7, control_->Counts().created) << "shown, box, styled, late, inner, cased, cleared";
  EXPECT_EQ(0, control_->Counts().live) << "controls left after unload";
}

// What the browser of the runner's own architecture says of itself.
#ifdef _WIN64
#define NPZ_TEST_BROWSER_CPU "Windows NT 6.1; Win64; x64"
#else
#define NPZ_TEST_BROWSER_CPU "Windows NT 6.1"
#endif

TEST_F(PageRunnerTest, NavigatorListsThePluginsFound) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::string empty = cli::Utf8(folder) + "npzhost-no-plugins";
  CreateDirectoryA(empty.c_str(), nullptr);
  const std::string browser = "console.log: " NPZ_TEST_BROWSER_CPU " | Mozilla/5.0 (" NPZ_TEST_BROWSER_CPU
                              "; rv:52.0) Gecko/20100101 Firefox/52.0\n";
  const struct {
    bool withPlugin;
    const char* userAgent;  // null: the default one
    std::string lines;
  } cases[] = {
      // The version is the fixed file info's 1.0.0.1, not the string "1, 0, 0, 1".
      {true, nullptr,
       "console.log: Netscape Win32 false true true\n" + browser +
       "console.log: application/zomtri [ ] npzomtri.dll 1.0.0.1 1 true true true\n"
       "console.log: element: function\n"},
      // Nothing found: the page's own "please install" branch, a warning
      // as the element asks for the type, and no instance.
      {false, nullptr,
       "console.log: Netscape Win32 false true true\n" + browser +
       "console.log: please install the plug-in (0 plug-ins)\n"
       "warning: no plug-in was found for type application/zomtri: zomtri and the page run without it\n"
       "console.log: element: undefined\n"},
      // --user-agent: one without "Gecko".
      {true, "Mozilla/5.0 (Windows NT 10.0) Other/1.0",
       "console.log: Netscape Win32 false true false\n"
       "console.log: " NPZ_TEST_BROWSER_CPU " | Mozilla/5.0 (Windows NT 10.0) Other/1.0\n"
       "console.log: application/zomtri [ ] npzomtri.dll 1.0.0.1 1 true true true\n"
       "console.log: element: function\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("navigator_plugins.html", kRefusedUrl);
    if (!c.withPlugin) {
      options.pluginPath.clear();
      options.pluginsDir = empty;
    }
    if (c.userAgent) options.userAgent = c.userAgent;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << (c.withPlugin ? "with" : "without") << " the plug-in";
  }
  // Without one, --trace and --json list the places searched.
  PageRunOptions options = Options("navigator_plugins.html", kRefusedUrl);
  options.pluginPath.clear();
  options.pluginsDir = empty;
  options.trace = true;
  const std::string traced = Joined(Run(options).lines);
  const std::string searched = "search: folder " + empty + "\\: no np*.dll file\n";
  EXPECT_NE(std::string::npos, traced.find(searched)) << searched << "--- in\n" << traced;
  EXPECT_NE(std::string::npos,
            traced.find("plug-in: none found for application/zomtri: the page runs without it\n"))
      << traced;
  options.trace = false;
  options.json = true;
  bool searchEvent = false;
  for (const std::string& line : Run(options).lines) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "search" && event["text"] == searched.substr(8, searched.size() - 9)) {
      searchEvent = true;
    }
  }
  EXPECT_TRUE(searchEvent) << "no --json search event for " << empty;

  // Two files that serve the type: the operation mode's warning, first.
  const std::string fixtures = cli::Utf8(ExecutableDirectory()) + "fixtures\\";
  for (const char* name : {"npecho.dll", "npleaky.dll"}) {
    ASSERT_TRUE(CopyFileA((fixtures + name).c_str(), (empty + "\\" + name).c_str(), FALSE)) << name;
  }
  options = Options("guarded_call.html", kRefusedUrl);
  options.pluginPath.clear();
  options.pluginsDir = empty;
  const PageOutcome twice = Run(options);
  ASSERT_FALSE(twice.lines.empty());
  EXPECT_EQ(0u, twice.lines[0].find("warning: 2 registrations serve application/zomtri: " + empty + "\\np"))
      << Joined(twice.lines);
  for (const char* name : {"npecho.dll", "npleaky.dll"}) DeleteFileA((empty + "\\" + name).c_str());
  RemoveDirectoryA(empty.c_str());
}

// The HTML standard's order (parsing, "The end"); Date on the virtual clock.
TEST_F(PageRunnerTest, LoadEventsComeInTheStandardsOrder) {
  const PageOutcome outcome = Run("load_events.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: parsing loading\n"
      "console.log: readystatechange interactive\n"
      "console.log: document DOMContentLoaded interactive\n"
      "console.log: window DOMContentLoaded\n"
      "console.log: readystatechange complete\n"
      "console.log: load listener complete\n"
      "console.log: body onload complete\n"
      "console.log: pageshow\n"
      "console.log: timer: 300 ms passed\n"
      "console.log: deadline loop ended\n"
      "console.log: beforeunload\n"
      "console.log: pagehide\n"
      "console.log: unload\n",
      Joined(outcome.lines));
}

// A handler that returns true takes the error; only one nobody takes is exit 7.
TEST_F(PageRunnerTest, ErrorHandlersDecideWhatIsUncaught) {
  const PageOutcome outcome = Run("error_handling.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitPageError, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: onerror: Error: handled here at https://evil.page-runner.test/:10 true\n"
      "console.log: error event: Error: handled here\n"
      "console.log: onerror: ReferenceError: undefinedFunction is not defined at "
      "https://evil.page-runner.test/:13 true\n"
      "console.log: error event: ReferenceError: undefinedFunction is not defined\n"
      "error: ReferenceError: undefinedFunction is not defined (error_handling.html:13)\n",
      Joined(outcome.lines));
}

TEST_F(PageRunnerTest, DialogsNavigationAndMissingFeaturesAreLines) {
  const struct {
    bool confirm;
    const char* prompt;  // null: no answer given
    const char* answers;
  } cases[] = {
      {false, nullptr,
       "confirm: go on? -> false\nconsole.log: confirm: false\n"
       "prompt: name? -> null\nconsole.log: prompt: null\n"},
      {true, "Ann",
       "confirm: go on? -> true\nconsole.log: confirm: true\n"
       "prompt: name? -> \"Ann\"\nconsole.log: prompt: Ann\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("dialogs.html", kRefusedUrl);
    options.confirmAnswer = c.confirm;
    options.promptAnswered = c.prompt != nullptr;
    options.promptAnswer = c.prompt ? c.prompt : "";
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
    EXPECT_EQ(std::string("alert: hello\n") + c.answers +
                  "window.open: https://shop.example/help in _blank (not opened)\n"
                  "navigate: location.reload() (not followed)\n"
                  "navigate: location.href = https://shop.example/next (not followed)\n"
                  "console.log: npzhost page does not provide window.localStorage\n"
                  "console.log: npzhost page does not provide window.XMLHttpRequest (nothing is fetched)\n"
                  "console.log: Object { kept: true, list: Array [ 1, \"two\" ], nested: Object "
                  "{ deep: null } } Array [ 1, 2 ] text\n",
              Joined(outcome.lines));
  }
}

// What the browsers give pages beyond the document itself, one page each:
// style values (which the DOM library's CSS parser reads through RegExp.$1)
// and the legacy RegExp statics; the body's handlers being the window's (a
// <body onload> replaces the window.onload a script in <head> set); a form's
// controls, a select's value, submit() as a navigation; the DOM's interfaces,
// btoa and atob; what the runner lacks saying so.
TEST_F(PageRunnerTest, PagesGetWhatBrowsersGiveThem) {
  const struct {
    const char* page;
    const char* lines;
  } cases[] = {
      {"style_values.html",
       "console.log: styles: width: 1px; height: 1px; position: absolute; left: -1000px; | "
       "color: #ff0000; background-color: rgb(0 , 128 , 255); opacity: 0.5; width: 50%;\n"
       "console.log: read: 1px -1000px #ff0000\n"
       "console.log: test: 1 25 [] [1.25] [version ] [ of 2] [25]\n"
       "console.log: exec: ann shop [ann@shop] [mail ann@shop now]\n"
       "console.log: after DOM calls: v2 2\n"},
      {"body_handlers.html",
       "console.log: forwarded: true\n"
       "console.log: body onload attribute, this is window: true\n"
       "console.log: pageshow attribute set by script\n"
       "console.log: body.onunload set by script\n"},
      {"form_controls.html",
       "console.log: elements: 3 3 true card amex\n"
       "console.log: card: visa, search: zomtri\n"
       "navigate: form submit: POST /pay (not followed)\n"
       "navigate: form submit: GET https://evil.page-runner.test/ (not followed)\n"
       "console.log: reset: [] amex 1\n"},
      // What a jQuery-like library's .css(), .width(), .show() and .hide()
      // read: the inline style (names in any case), display by tag.
      {"computed_style.html",
       "console.log: while parsing: true block\n"
       "console.log: display: panel block, label inline, link block, item list-item, zomtri inline, "
       "note none, quiet none, field none\n"
       "console.log: hidden: none true\n"
       "console.log: shown: block block inline false (display: block;)\n"
       "console.log: css: 200 red red static left []\n"
       "console.log: declaration: #00ff00 #00ff00 none []\n"
       "console.log: NoModificationAllowedError\n"
       "console.log: TypeError: Argument 1 of Window.getComputedStyle does not implement interface Element.\n"},
      // A plug-in element names itself as the browsers' do, and is a function.
      {"element_strings.html",
       "console.log: zomtri: [object HTMLEmbedElement] [object HTMLEmbedElement] [object HTMLEmbedElement] function\n"
       "console.log: box: [object HTMLObjectElement] [object HTMLObjectElement] [object HTMLObjectElement] function\n"
       "console.log: other: [object HTMLObjectElement] [object HTMLObjectElement] [object HTMLObjectElement] function\n"
       "console.log: plain: [object HTMLDivElement] [object HTMLDivElement] [object HTMLDivElement] object\n"
       "console.log: body: [object HTMLBodyElement]\n"},
      // The console's format specifiers; window.onerror gets the script's URL.
      {"console_and_onerror.html",
       "console.log: Bob is 42 years, 7% sure, 1.5 Object { a: 1 } Array [ 1 ] (styled), %x stays left 3\n"
       "console.log: one and %s\n"
       "console.log: 5 %s not a format\n"
       "console.log: onerror: ReferenceError: nosuch is not defined | "
       "https://evil.page-runner.test/scripts/throws_on_line_3.js | 3\n"
       "console.log: onerror: ReferenceError: oops is not defined | https://evil.page-runner.test/ | 14\n"
       "console.log: onerror: ReferenceError: undefinedInWritten is not defined | https://evil.page-runner.test/ | 19\n"},
      {"interfaces.html",
       "console.log: interfaces: true true true 1 function function\n"
       "console.log: onerror: Error: from a window listener 11\n"
       "console.log: dispatched: true\n"
       "console.log: event: signed ok, window resize\n"
       "console.log: base64: c2ln/w== YWI= 255 abc\n"
       "console.log: InvalidCharacterError\n"
       "console.log: box: 300x150 1 1024x768\n"},
  };
  for (const auto& c : cases) {
    const PageOutcome outcome = Run(c.page, kRefusedUrl);
    EXPECT_EQ(cli::kExitOk, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << c.page;
  }
}

// Pages written for the browsers that load the plug-in use their language
// (ES2017 and later): it runs, and Promise jobs run at HTML's checkpoints.
TEST_F(PageRunnerTest, PagesInTheBrowsersLanguageRunWithTheirJobsInOrder) {
  const struct {
    const char* page;
    int status;
    std::string lines;
  } cases[] = {
      {"modern_language.html", cli::kExitOk,
       "console.log: hello r1 device r1 (reader) device\n"
       "console.log: 1,2,0 1,5,2\n"
       "console.log: 1 2 1,2,3 2 symbol\n"
       "console.log: 4 6\n"
       "console.log: 1024 true x=1 2 007\n"
       "console.log: script end\n"
       "console.log: async result 42\n"},
      // setTimeout(f, 0) queued before a job runs after it; a rejection
      // handled in the same turn is not reported, one never handled is, and
      // fails the page.
      {"microtasks.html", cli::kExitPageError,
       "console.log: script 1 end\n"
       "console.log: job 1\n"
       "console.log: job 2\n"
       "console.log: script 2 start\n"
       "console.log: A before await\n"
       "console.log: A after await\n"
       "console.log: caught: handled in the same turn\n"
       "error: Uncaught (in promise) never handled (microtasks.html:9)\n"
       "console.log: DOMContentLoaded\n"
       "console.log: job of DOMContentLoaded\n"
       "console.log: timeout 0\n"
       "console.log: timer 10\n"
       "console.log: job of timer 10\n"
       "console.log: timer 20\n"
       "console.log: A after a timer\n"
       "console.log: done A\n"},
      // await across timers and the plug-in's calls; Date in whole milliseconds.
      {"async_plugin_calls.html", cli::kExitOk,
       "console.log: first: kbt_default_invoked\n"
       "console.log: after a timer: kbt_default_invoked\n"
       "console.log: refused inside an async function: Error calling method on NPObject!\n"
       "console.log: whole milliseconds: true true\n"
       "console.log: a rejection handled by a later catch: late\n"},
      // A failed console.assert, as Firefox words it, at its place, fails the
      // page; the page goes on, as in a browser.
      {"assertions.html", cli::kExitPageError,
       "console.assert: Assertion failed: sum is 2 Object { expected: 3 } (assertions.html:4)\n"
       "console.assert: Assertion failed: console.assert (assertions.html:5)\n"
       "console.log: the page goes on\n"},
  };
  for (const auto& c : cases) {
    const PageOutcome outcome = Run(c.page, kRefusedUrl);
    EXPECT_EQ(c.status, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << c.page;
    EXPECT_EQ("", outcome.err) << c.page;
  }
  // The largest cap, beyond the 32-bit runner's address space, is no cap of nothing.
  PageRunOptions options = Options(cases[0].page, kRefusedUrl);
  options.memoryLimitMb = kMaxMemoryLimitMb;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(cases[0].lines, Joined(outcome.lines));
}

// --fail-on-refusal: a refusal the page caught is exit 6 all the same.
TEST_F(PageRunnerTest, FailOnRefusalCountsCaughtRefusals) {
  for (const bool fail : {false, true}) {
    PageRunOptions options = Options("refusal_caught.html", kRefusedUrl);
    options.failOnRefusal = fail;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(fail ? cli::kExitOperationRefused : cli::kExitOk, outcome.status) << outcome.err;
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(std::string("console.log: caught: ") + kRefusal, outcome.lines[0]) << fail;
  }
}

// Plain --json: a call carries refusal and why as the operation mode's
// lines do, and its value plain, with its type beside it.
TEST_F(PageRunnerTest, JsonCallCarriesThePlainValueAndWhy) {
  sites_.Allow("www.page-runner.test");
  const struct {
    const char* url;
    const char* fields;
  } cases[] = {
      {"https://www.page-runner.test/", "true string \"ciraw-result\" - why"},
      {kRefusedUrl, "false - - not_on_allow_list why"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("guarded_call.html", c.url);
    options.json = true;
    const PageOutcome outcome = Run(options);
    std::string fields;
    for (const std::string& line : outcome.lines) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] != "call") continue;
      fields = event["answered"].dump() + " " +
               (event.contains("type") ? event["type"].get<std::string>() : "-") + " " +
               (event.contains("value") ? event["value"].dump() : "-") + " " +
               (event.contains("refusal") ? event["refusal"].get<std::string>() : "-") + " " +
               (event.contains("why") && !event["why"].get<std::string>().empty() ? "why" : "-");
      EXPECT_FALSE(event.contains("host_calls")) << "only --trace adds the host calls";
    }
    EXPECT_EQ(c.fields, fields) << c.url << "\n" << Joined(outcome.lines);
  }
}

// Input that must not run: device names and what is no regular file, URLs
// that are malformed or of a scheme no page is loaded from.
TEST_F(PageRunnerTest, HostileFilesAndUrlsAreRefusedWithTheReason) {
  const std::string pages = NPZ_TEST_PAGES;
  const struct {
    std::string page, url;
    int status;
    std::string err;
  } cases[] = {
      {"nul.html", "", cli::kExitFailed, "npzhost: cannot read the page nul.html: a device name, not a file\n"},
      {"NUL", "", cli::kExitFailed, "npzhost: cannot read the page NUL: a device name, not a file\n"},
      {"Con.txt", "", cli::kExitFailed, "npzhost: cannot read the page Con.txt: a device name, not a file\n"},
      {"com1 .html", "", cli::kExitFailed, "npzhost: cannot read the page com1 .html: a device name, not a file\n"},
      {pages + "scripts", "", cli::kExitFailed, "npzhost: cannot read the page " + pages + "scripts: a folder, not a file\n"},
      {pages + "guarded_call.html", "http://[::1", cli::kExitUsage, "npzhost: --url: a malformed host name in 'http://[::1'"},
      {pages + "guarded_call.html", "javascript:alert(1)", cli::kExitUsage,
       "npzhost: --url: a page cannot be loaded from a javascript: URL (http, https, file or ftp): 'javascript:alert(1)'"},
      {pages + "guarded_call.html", "data:text/html,x", cli::kExitUsage,
       "npzhost: --url: a page cannot be loaded from a data: URL"},
      {pages + "guarded_call.html", "https:///path", cli::kExitUsage, "npzhost: --url: "},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, c.url);
    options.pageFile = c.page;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(c.status, outcome.status) << c.page << " " << c.url << ": " << outcome.err;
    EXPECT_EQ(c.err, outcome.err.substr(0, c.err.size())) << c.page << " " << c.url;
    EXPECT_EQ("", Joined(outcome.lines)) << c.page << " " << c.url;
  }
}

// Passes what the runner prints on, and ends the plug-in's process (the
// runner's only child) from outside as the runner reports it not responding.
class KillAtHangReport : public std::stringbuf {
 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::streamsize put = std::stringbuf::xsputn(text, count);
    if (!killed_ && str().find("plugin not responding") != std::string::npos) {
      killed_ = true;
      KillChild();
    }
    return put;
  }

 private:
  static void KillChild() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
      HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (!child) continue;
      TerminateProcess(child, 1);
      WaitForSingleObject(child, INFINITE);
      CloseHandle(child);
    }
    CloseHandle(snapshot);
  }

  bool killed_ = false;
};

// The plug-in's process crashes, stops answering or is ended from outside
// under a page that keeps one of its objects: one line says so, the call in
// flight throws, the element reads as a plain one, the object kept answers
// as a dead one, and the element inserted next gets a new process.
TEST_F(PageRunnerTest, PageGoesOnAfterItsPluginProcessCrashesOrHangs) {
  if (InProcess()) GTEST_SKIP() << "a crash in process ends the runner, as it would a browser";
  const std::string plugin = cli::Utf8(ExecutableDirectory()) + "fixtures\\npreentrant.dll";
  const std::string before = "console.log: before: 40x30 in its own process\n";
  const std::string gone =
      "console.log: in flight: Error calling method on NPObject!\n"
      "console.log: gone element: undefined\n"
      "console.log: kept object: Bad NPObject as private data!\n";
  const std::string after = gone + "console.log: after: 50x20 in its own process\n";
  const struct {
    const char* method;
    double timeout;
    double hangUi;  // a hang never returns: these bounds only decide when it is given up on
    bool killed;    // ended from outside as it is reported not responding
    int status;
    std::string lines;  // the crash's offset cut off
  } cases[] = {
      {"crash", 60, 600, false, cli::kExitPluginCrashed,
       before + "plugin crashed: " + plugin + " (exception 0xC0000005 at npreentrant.dll+0x"},
      {"hang", 60, 2, false, cli::kExitPluginHung,
       before + "plugin not responding: " + plugin + ", in invoke(hang) for 2 s\n" +
           "plugin stopped: " + plugin + " (no answer in invoke(hang))\n" + after},
      // Ended while the runner asks whether a member is a method: the read
      // fails as the call would have.
      {"stall", 60, 2, false, cli::kExitPluginHung,
       before + "plugin not responding: " + plugin + ", in hasMethod(stall) for 2 s\n" +
           "plugin stopped: " + plugin + " (no answer in hasMethod(stall))\n" + after},
      // A hang never returns: the page's own bound ends it too.
      {"hang", 10, 600, false, cli::kExitPageTimeout,
       before + "plugin stopped: " + plugin + " (the page's --timeout in invoke(hang))\n" + gone},
      // Reported as not responding, then the page's bound comes before the
      // hang's end: the plug-in's hang is what failed, not the page's timer.
      {"hang", 6, 2, false, cli::kExitPluginHung,
       before + "plugin not responding: " + plugin + ", in invoke(hang) for 2 s\n" +
           "plugin stopped: " + plugin +
           " (no answer in invoke(hang), ended at the page's --timeout)\n" + gone},
      {"hang", 60, 1, true, cli::kExitPluginCrashed,
       before + "plugin not responding: " + plugin + ", in invoke(hang) for 1 s\n" +
           "plugin crashed: " + plugin + " (ended from outside, exit status 1)\n" + after},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("plugin_crash.html", kRefusedUrl + std::string("#") + c.method);
    options.pluginPath = plugin;
    options.timeoutSeconds = c.timeout;
    options.pluginHangUiSeconds = c.hangUi;
    options.pluginTimeoutSeconds = c.killed ? 600 : c.timeout < 60 ? 600 : 0.2;
    KillAtHangReport watched;
    std::stringbuf plain;
    const PageOutcome outcome = Run(options, c.killed ? watched : plain);
    EXPECT_EQ(c.status, outcome.status) << c.method << ": " << outcome.err;
    const std::string text = Joined(outcome.lines);
    EXPECT_EQ(c.lines, text.substr(0, c.lines.size())) << c.method;
    if (c.status == cli::kExitPluginCrashed) {
      EXPECT_NE(std::string::npos, text.find(")\n" + after)) << text;
    }
  }
}

// The plug-in lets go of a page object while the page answers a call on it:
// the call still reads the object and its answer reaches the plug-in.
TEST_F(PageRunnerTest, PageObjectReleasedDuringItsCallStillAnswers) {
  PageRunOptions options = Options("released_during_call.html", kRefusedUrl);
  options.pluginPath = cli::Utf8(ExecutableDirectory()) + "fixtures\\npreentrant.dll";
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ("console.log: held: answered after its last reference went\n",
            Joined(outcome.lines));
}

// A plug-in that opens tens of thousands of long paths of its own: the
// runner keeps a bounded record of them, the trace folds what it did not
// keep into one line, and its memory stays far below the paths' 1.9 GB.
TEST_F(PageRunnerTest, RegistryFloodKeepsTheRunnersMemoryBounded) {
  constexpr SIZE_T kBound = SIZE_T{768} << 20;
  PROCESS_MEMORY_COUNTERS memory{};
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory));
  // The peak is the process's: another test's may have passed the bound.
  if (memory.PeakWorkingSetSize > kBound / 2) {
    GTEST_SKIP() << "peak already " << (memory.PeakWorkingSetSize >> 20)
                 << " MB: checked in a process of its own (ctest -R page_registry_flood)";
  }
  PageRunOptions options = Options("registry_flood.html", kRefusedUrl);
  options.pluginPath = cli::Utf8(ExecutableDirectory()) + "fixtures\\npreentrant.dll";
  options.trace = true;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  const std::string text = Joined(outcome.lines);
  EXPECT_NE(std::string::npos, text.find("console.log: flooded\n"));
  EXPECT_NE(std::string::npos, text.find("(a path not kept: past the record's 1 MiB of paths)"));
  EXPECT_LT(text.size(), 8u << 20);
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory));
  EXPECT_LT(memory.PeakWorkingSetSize, kBound);
}

TEST(PageCommandLine, TimeoutIsAFiniteNumberOfSecondsInRange) {
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"5", true},      {"0.5", true},   {"86400", true}, {"nan", false},
               {"inf", false},   {"1e300", false}, {"0", false},    {"-1", false},
               {"0.001", false}, {"5s", false},   {"", false},
               {"0x10", false},  {" 5", false},   {"2e1", true}};
  for (const auto& c : cases) {
    CLI::App app;
    CommandWork chosen;
    AddPageCommand(app, &chosen);
    // CLI11 takes the arguments last first.
    std::vector<std::string> arguments = {c.value, "--timeout", "page.html", "page"};
    std::string error;
    try {
      app.parse(arguments);
    } catch (const CLI::ParseError& e) {
      error = e.what();
    }
    EXPECT_EQ(c.accepted, error.empty()) << c.value << ": " << error;
    if (!c.accepted) {
      EXPECT_EQ(std::string::npos, error.find('\n')) << "one line: " << error;
    }
  }
}

// What the command line lets through to the run: an address with a scheme,
// and clicks where the state may be ask. The refusals' texts are the front
// door's to test.
TEST(PageCommandLine, UrlAndActivateAfterPassWhereTheyCanMeanSomething) {
  const ScratchProfile profile("npzhost-activate-profile");
  profile.WritePrefs("user_pref(\"plugin.default.state\", 1);\n");
  const struct {
    std::vector<std::string> words;
    bool accepted;
  } cases[] = {
      {{"--url", "https://shop.example/cart"}, true},
      {{"--url", "http://localhost:8080/"}, true},
      {{"--url", "file:///C:/pages/a.html"}, true},
      // The runner's own check refuses it, with its reason.
      {{"--url", "javascript:alert(1)"}, true},
      {{"--url", ""}, false},
      {{"--url", "shop.example"}, false},
      {{"--url", "localhost:8080/cart"}, false},
      {{"--url", "/cart"}, false},
      {{"--activate-after", "2", "--plugin-state", "ask"}, true},
      // The profile may say ask; it is read only when the page runs.
      {{"--activate-after", "2", "--profile", profile.Folder()}, true},
      {{"--activate-after", "2"}, false},
      {{"--activate-after", "2", "--plugin-state", "allow"}, false},
  };
  for (const auto& c : cases) {
    CLI::App app;
    CommandWork chosen;
    AddPageCommand(app, &chosen);
    std::vector<std::string> arguments(c.words.rbegin(), c.words.rend());
    arguments.insert(arguments.end(), {"page.html", "page"});
    std::string error;
    try {
      app.parse(arguments);
    } catch (const CLI::ParseError& e) {
      error = e.what();
    }
    std::string words;
    for (const std::string& word : c.words) words += "[" + word + "]";
    EXPECT_EQ(c.accepted, error.empty()) << words << ": " << error;
  }
}

// NPP_New's argc is 16-bit: the first 32,767 names pass, and the trace says so.
TEST_F(PageRunnerTest, ElementWithMoreArgumentsThanArgcHoldsPassesWhatFits) {
  // Params rather than attributes: the DOM library's check for a repeated
  // attribute makes a start tag of 33,000 attributes parse for long.
  std::string html = "<object id=\"many\" type=\"application/zomtri\">";
  for (int i = 0; i < 33000; ++i) html += "<param name=\"p" + std::to_string(i) + "\" value=\"1\">";
  html += "</object><script>console.log(document.getElementById('many')());</script>";
  const TemporaryPage page("npzhost-many-attributes.html", html);
  PageRunOptions options = Options(page.Path(), kRefusedUrl);
  options.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npecho.dll");
  options.trace = true;
  options.timeoutSeconds = 120;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  std::string echoed, note;
  for (const std::string& line : outcome.lines) {
    if (line.rfind("console.log: mode 1: ", 0) == 0) echoed = line;
    if (line.find("16-bit argc") != std::string::npos) note = line;
  }
  EXPECT_EQ(32767, std::count(echoed.begin(), echoed.end(), ';')) << echoed.substr(0, 200);
  EXPECT_EQ("embed: many: 33003 attributes and params, NPP_New's 16-bit argc passes the first 32767",
            note);
}

// The bound holds from the first byte read: a page whose parse alone takes
// long is stopped like a script that does.
TEST_F(PageRunnerTest, SlowParseIsBoundedByTheTimeout) {
  std::string html = "<div";
  for (int i = 0; i < 300000; ++i) html += " a" + std::to_string(i) + "=1";
  html += "></div><script>console.log('parsed');</script>";
  const TemporaryPage page("npzhost-slow-parse.html", html);
  PageRunOptions options = Options(page.Path(), kRefusedUrl);
  options.timeoutSeconds = 1;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitPageTimeout, outcome.status) << outcome.err;
  ASSERT_EQ(1u, outcome.lines.size()) << Joined(outcome.lines);
  EXPECT_EQ(0u, outcome.lines[0].find("error: page still running after 1 s (--timeout), stopped ("))
      << outcome.lines[0];
}

// Each example of docs/page-runner.md marked "page-runner output: PAGE
// OPTIONS" is what the runner prints for that page of tests/pages (with
// --json, the page's lines and the calls: the steps name this machine's paths).
// The lines of a run that start with one of the prefixes, in order.
std::string LinesStartingWith(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& line : lines) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        text += line + "\n";
        break;
      }
    }
  }
  return text;
}

ResourceMapping Mapping(const std::string& prefix, const std::string& folder) {
  ResourceMapping mapping;
  std::string why;
  EXPECT_TRUE(ParseResourceMapping(prefix + "=" + folder, &mapping, &why)) << why;
  return mapping;
}

// Integration code written on the real jQuery, served from a local copy for
// the CDN's URL: ready, elements made with attributes and sizes, shown and
// hidden by sheets and by the library, its events and Deferreds.
TEST_F(PageRunnerTest, JqueryPageRunsAsInABrowser) {
  sites_.Allow("www.page-runner.test");
  for (const char* version : {"1.12.4", "3.7.1"}) {
    const std::string folder = std::string(NPZ_TEST_PAGES) + "vendor/jquery-" + version + "/";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "jquery.min.js").c_str()))
        << folder << "jquery.min.js is missing: run scripts/install-deps.sh";
    PageRunOptions options = Options("jquery_integration.html", "https://www.page-runner.test/sign/");
    options.mappings.push_back(Mapping("https://code.example-cdn.test/", folder));
    options.trace = true;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << version << ": " << outcome.err;
    EXPECT_EQ(
        "console.log: ready: 1 application/zomtri EMBED\n"
        "embed: zomtri: instance with a window of 200x100, script object ready\n"
        "console.log: sizes: 200x100 320x40 512 1024x768\n"
        "console.log: visible: true true false 2 true\n"
        "console.log: css: none block 320px inline\n"
        "console.log: hide: none true 320\n"
        "console.log: show: block block true display: block;\n"
        "console.log: toggle: true\n"
        "console.log: toggle again: true\n"
        "console.log: event: signed ok\n"
        "console.log: class: true clicked\n"
        "console.log: ciraw: ciraw-result second\n"
        "console.log: html: 2 <li class=\"entry\">one</li><li class=\"entry\">two</li>\n"
        "console.log: remove: 1 two\n"
        "console.log: plugin removed: 0\n"
        "remove: zomtri: instance destroyed, 1 object of it invalidated and freed\n",
        LinesStartingWith(outcome.lines, {"console.log", "embed: zomtri", "remove:", "error", "warning"}))
        << version << "\n" << Joined(outcome.lines);
  }
  // Without the mapping the library is not there: the page says so and stops where it needs it.
  const PageOutcome unmapped = Run("jquery_integration.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitPageError, unmapped.status);
  EXPECT_EQ("warning: script https://code.example-cdn.test/jquery.min.js not loaded: "
            "no --map for its URL, and nothing is fetched\n"
            "error: ReferenceError: $ is not defined (jquery_integration.html:21)\n",
            Joined(unmapped.lines));
}

// Sheets hide and size plug-in elements as the cascade says, and a change
// of a class, a sheet added, disabled or changed through document.styleSheets
// decides again on the turn after.
TEST_F(PageRunnerTest, StyleSheetsDecideWhichElementsGetInstances) {
  PageRunOptions options = Options("hidden_by_sheets.html", kRefusedUrl);
  options.trace = true;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "resource: style sheet styles/site.css (https://evil.page-runner.test/styles/site.css) from "
      "styles/site.css in the page's folder\n"
      "resource: style sheet styles/imported.css (https://evil.page-runner.test/styles/imported.css) from "
      "styles/imported.css in the page's folder\n"
      "embed: offscreen: no instance: an ancestor div is display:none (style sheet rule .offscreen in <style> 1)\n"
      "embed: in-panel: no instance: it is display:none (style sheet rule #panel.closed embed in <style> 1)\n"
      "embed: shown: instance with a window of 120x80, script object ready\n"
      "embed: forced: no instance: it is display:none (style sheet rule .forced in styles/site.css)\n"
      "embed: dim: instance with a window of 300x150, script object ready\n"
      "embed: imported: no instance: it is display:none (style sheet rule #imported in styles/imported.css)\n"
      "console.log: cascade: 120px 80px inline none inline\n"
      "console.log: instances: offscreen false, in-panel false, shown true, forced false, dim true, imported false\n"
      "embed: in-panel: instance with a window of 300x150, script object ready\n"
      "console.log: at once: true\n"
      "console.log: sheets: 3 6 #panel.closed embed true print\n"
      "remove: shown: instance destroyed, 1 object of it invalidated and freed\n"
      "remove: dim: instance destroyed, 1 object of it invalidated and freed\n"
      "embed: shown: no instance: it is display:none (style sheet rule .card embed in <style> 2)\n"
      "embed: dim: no instance: it is display:none (style sheet rule #dim in <style> 1)\n"
      "console.log: changed: offscreen false, in-panel true, shown false, forced false, dim false, imported false none\n"
      "embed: shown: instance with a window of 120x80, script object ready\n"
      "console.log: disabled: offscreen false, in-panel true, shown true, forced false, dim false, imported false inline\n",
      LinesStartingWith(outcome.lines, {"console.log", "embed: offscreen", "embed: in-panel", "embed: shown",
                                        "embed: forced", "embed: dim", "embed: imported", "remove:", "resource:",
                                        "warning", "error"}))
      << Joined(outcome.lines);
}

// Scripts and sheets of other sites come from the folders --map gives; one
// that cannot be had is an error event at its element, a warning line, and
// exit 10 once the page has run on.
TEST_F(PageRunnerTest, MissingResourcesAreErrorEventsAndTheirOwnExitCode) {
  const std::string notFound = cli::Win32ErrorText(ERROR_FILE_NOT_FOUND);
  PageRunOptions options = Options("remote_resources.html", "https://shop.page-runner.test/app/checkout.html");
  options.mappings.push_back(Mapping("https://code.example-cdn.test/", std::string(NPZ_TEST_PAGES) + "cdn"));
  PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitResourceMissing, outcome.status) << outcome.err;
  EXPECT_EQ(
      "warning: style sheet css/missing.css (https://shop.page-runner.test/app/css/missing.css) not loaded: "
      "css/missing.css in the page's folder: " + cli::Win32ErrorText(ERROR_PATH_NOT_FOUND) + "\n"
      "console.log: load: widget\n"
      "warning: script https://unmapped-cdn.test/jquery.min.js not loaded: no --map for its URL, and nothing is "
      "fetched\n"
      "console.log: error event: <script> https://unmapped-cdn.test/jquery.min.js\n"
      "console.log: onerror attribute: https://unmapped-cdn.test/jquery.min.js\n"
      "warning: script scripts/no_such_file.js (https://shop.page-runner.test/app/scripts/no_such_file.js) not "
      "loaded: scripts/no_such_file.js in the page's folder: " + notFound + "\n"
      "console.log: error event: <script> scripts/no_such_file.js\n"
      "console.log: the page goes on: the mapped folder UTF-8 undefined\n"
      "console.log: sheet: false 88x31\n"
      "console.log: error event: <link> css/missing.css\n"
      "console.log: onerror attribute of the link\n",
      Joined(outcome.lines));

  // A src's query and fragment are no part of the file; its escapes are
  // decoded, but for an escaped separator.
  outcome = Run("script_urls.html", kRefusedUrl);
  EXPECT_EQ(cli::kExitResourceMissing, outcome.status) << outcome.err;
  EXPECT_EQ("console.log: script 2, from a file\n"
            "console.log: script 2, from a file\n"
            "warning: script scripts%2Forder_second.js (https://evil.page-runner.test/scripts%2Forder_second.js) "
            "not loaded: scripts%2Forder_second.js in the page's folder: " + notFound + "\n"
            "console.log: the page goes on\n",
            Joined(outcome.lines));
}

// A page is decoded as browsers decide: its byte order mark, else its
// <meta>, else --encoding, else windows-1252 for bytes that are no UTF-8;
// a script file in the page's encoding unless its BOM or charset says
// otherwise. What the page prints is UTF-8.
TEST_F(PageRunnerTest, PagesAndScriptsAreDecodedInTheirEncoding) {
  const struct {
    const char* page;
    const char* encoding;  // --encoding
    const char* lines;
  } cases[] = {
      {"windows_1252.html", "",
       "console.log: windows-1252 windows-1252 windows-1252 | Caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x9EZeit\xE2\x80\x9C\n"
       "console.log: Preis: 5 \xE2\x82\xAC, Gr\xC3\xBC\xC3\x9F" "e | na\xC3\xAFve \xE2\x80\xA2 \xC2\xBD | "
       "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 | \xE2\x82\xAC \xC3\xBC\n"},
      // The meta wins over --encoding, which only stands in for a missing one.
      {"windows_1252.html", "Shift_JIS",
       "console.log: windows-1252 windows-1252 windows-1252 | Caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x9EZeit\xE2\x80\x9C\n"
       "console.log: Preis: 5 \xE2\x82\xAC, Gr\xC3\xBC\xC3\x9F" "e | na\xC3\xAFve \xE2\x80\xA2 \xC2\xBD | "
       "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 | \xE2\x82\xAC \xC3\xBC\n"},
      {"undeclared_shift_jis.html", "", "console.log: windows-1252 | \xE2\x80\x9C\xC3\xBA\xE2\x80\x93{ | 4\n"},
      {"undeclared_shift_jis.html", "Shift_JIS", "console.log: Shift_JIS | \xE6\x97\xA5\xE6\x9C\xAC | 2\n"},
      {"utf16_bom.html", "", "console.log: UTF-16LE | \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n"},
      {"undeclared_utf8.html", "", "console.log: UTF-8 | Gr\xC3\xBC\xC3\x9F" "e\n"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options(c.page, kRefusedUrl);
    options.encoding = c.encoding;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << c.page << ": " << outcome.err;
    EXPECT_EQ(c.lines, Joined(outcome.lines)) << c.page << " " << c.encoding;
  }
}

// A form wizard as integration pages build one: steps shown by sheets, a
// select, radio buttons and their labels, a checkbox a listener cancels,
// submit buttons with inline handlers, a disabled one, reset; then named
// access and collections that stay live, and a handler attribute's place
// among the listeners.
TEST_F(PageRunnerTest, FormsActAsTheStandardSays) {
  const PageOutcome outcome = Run("form_wizard.html", "https://shop.page-runner.test/sign/");
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  EXPECT_EQ(
      "console.log: select: 2 company 3 true true\n"
      "console.log: chosen: personal true false true select-one\n"
      "console.log: first: 0 []\n"
      "console.log: radios: 2 true 2 9\n"
      "console.log: label: false true\n"
      "console.log: click sees checked: true\n"
      "console.log: cancelled: false\n"
      "console.log: click sees checked: true\n"
      "console.log: change: true\n"
      "console.log: agreed: true\n"
      "console.log: step 2: 21 0\n"
      "console.log: inline scope: https://shop.page-runner.test/sign/submit post send true\n"
      "console.log: submit stopped: no note\n"
      "console.log: inline scope: https://shop.page-runner.test/sign/submit post send true\n"
      "console.log: submit: signed personal verify\n"
      "navigate: form submit: POST /sign/submit (not followed)\n"
      "navigate: form submit: POST /sign/submit (not followed)\n"
      "console.log: reset: first company true false\n"
      "console.log: named: true 1 1\n"
      "console.log: two: 2 true 2 2\n"
      "console.log: one again: 1 1 1 true\n"
      "console.log: order: listener 1, attribute again, listener 2\n",
      Joined(outcome.lines));
}

// 20,000 nested elements are parsed in time that grows with the page, not
// its square (they took minutes); cloning and serialising that subtree
// works or fails with an error page script catches; removing it works, and
// the plug-in element inside it is destroyed on the turn after.
TEST_F(PageRunnerTest, DeepTreeParsesAndGoesAway) {
  const int depth = 20000;
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::string page = cli::Utf8(folder) + "npzhost-deep-tree.html";
  {
    std::ofstream file(page, std::ios::binary);
    file << "<!DOCTYPE html><body><div id=\"root\">";
    for (int i = 0; i < depth; ++i) file << "<div>";
    file << "<embed id=\"zomtri\" type=\"application/zomtri\">";
    for (int i = 0; i < depth; ++i) file << "</div>";
    file << "</div><script>\n"
            "var root = document.getElementById('root');\n"
            "console.log(document.getElementsByTagName('div').length + ' ' + ('ciraw' in document.embeds[0]));\n"
            "['clone', 'serialise'].forEach(function (what) {\n"
            "  try {\n"
            "    if (what === 'clone') root.cloneNode(true); else root.outerHTML.length;\n"
            "    console.log(what + ': done');\n"
            "  } catch (e) {\n"
            "    console.log(what + ': ' + e.name);\n"
            "  }\n"
            "});\n"
            "root.parentNode.removeChild(root);\n"
            "setTimeout(function () { console.log('embeds: ' + document.embeds.length); }, 0);\n"
            "</script></body>\n";
  }
  PageRunOptions options = Options(page, kRefusedUrl);
  options.trace = true;
  const PageOutcome outcome = Run(options);
  DeleteFileA(page.c_str());
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  const std::string lines =
      LinesStartingWith(outcome.lines, {"console.log", "error", "remove:", "embed: zomtri"});
  for (const char* what : {"clone", "serialise"}) {
    const bool answered = lines.find(std::string("console.log: ") + what + ": done\n") != std::string::npos ||
                          lines.find(std::string("console.log: ") + what + ": InternalError\n") != std::string::npos;
    EXPECT_TRUE(answered) << what << "\n" << lines;
  }
  EXPECT_NE(std::string::npos, lines.find("console.log: 20001 true\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("remove: zomtri: instance destroyed, 1 object of it invalidated and freed\n"
                                          "console.log: embeds: 0\n"))
      << lines;
  EXPECT_EQ(std::string::npos, lines.find("error")) << lines;
}

// Click-to-play: a page that polls for its plug-in finds it at once when
// allowed, after the click when asked, never when blocked; while it waits
// the element has no plug-in members and navigator still lists the plug-in.
TEST_F(PageRunnerTest, ClickToPlayHoldsTheElementUntilTheClick) {
  const std::string listed = "console.log: listed: npzomtri.dll, at once: ";
  const std::string found = "console.log: found: ";
  const std::string never = listed + "undefined\nconsole.log: not found in 20 polls\n";
  const struct {
    const char* state;
    double activateAfter;  // negative: no --activate-after
    double runFor;         // negative: no --run-for
    std::string lines;
    int controls;          // instances made
    const char* traced;    // a --trace line's words
  } cases[] = {
      {"", -1, -1, listed + "function\n" + found + "at the first poll, function\n", 1, nullptr},
      {"ask", 3, -1, listed + "undefined\n" + found + "after polls, function\n", 1,
       "embed: activated 1 waiting element, as a click on each placeholder (--activate-after)"},
      // The click comes after the page has given up polling; the page stays open for it.
      {"ask", 60, -1, never, 1, "embed: zomtri: script asked for 'ciraw' while it waits: noted, no instance"},
      {"ask", -1, -1, never, 0, "without --activate-after nobody clicks"},
      {"block", 3, -1, never, 0, "embed: zomtri: no instance: the plug-in is blocked (--plugin-state block)"},
      {"block", 3, 2, listed + "undefined\n", 0, "unload: closed 2 s of page time after load (--run-for)"},
  };
  for (const auto& c : cases) {
    PageRunOptions options = Options("click_to_play.html", kRefusedUrl);
    options.pluginState = c.state;
    options.activateAfterSeconds = c.activateAfter;
    options.runForSeconds = c.runFor;
    options.trace = true;
    if (ControlIsHere()) control_->ResetCounts();
    const PageOutcome outcome = Run(options);
    const std::string what = std::string(c.state) + " " + std::to_string(c.activateAfter);
    EXPECT_EQ(cli::kExitOk, outcome.status) << what << ": " << outcome.err;
    std::vector<std::string> page;
    bool traced = c.traced == nullptr;
    for (const std::string& line : outcome.lines) {
      if (line.rfind("console.log: ", 0) == 0) page.push_back(line);
      if (c.traced && line.find(c.traced) != std::string::npos) traced = true;
    }
    EXPECT_EQ(c.lines, Joined(page)) << what;
    EXPECT_TRUE(traced) << what << ": no trace line with " << c.traced << "\n" << Joined(outcome.lines);
    if (ControlIsHere()) EXPECT_EQ(c.controls, control_->Counts().created) << what;
  }
}

// --profile reads the state as the browsers do: the plug-in's own
// plugin.state.<name>, else plugin.default.state, the last of prefs.js and
// user.js winning; --plugin-state wins over it.
TEST_F(PageRunnerTest, ProfilePreferencesDecideClickToPlay) {
  const ScratchProfile profile("npzhost-click-to-play-profile");
  const std::string& folder = profile.Folder();
  const std::string found = "console.log: found: at the first poll, function\n";
  const std::string waited = "console.log: found: after polls, function\n";
  const std::string never = "console.log: not found in 20 polls\n";
  const struct {
    const char* prefs;
    const char* userJs;  // null: no user.js
    const char* given;   // --plugin-state
    std::string last;    // the page's last line
  } cases[] = {
      {"user_pref(\"plugin.default.state\", 1);\n", nullptr, "", waited},
      {"user_pref(\"plugin.default.state\", 1);\nuser_pref(\"plugin.state.npzomtri\", 2);\n", nullptr, "", found},
      {"user_pref(\"plugin.state.npzomtri\", 0);\nuser_pref(\"plugin.default.state\", 2);\n", nullptr, "", never},
      {"user_pref(\"plugin.state.npzomtri\", 2);\n", "user_pref(\"plugin.state.npzomtri\", 0);\n", "", never},
      {"/* user_pref(\"plugin.state.npzomtri\", 0); */ user_pref(\"plugin.state.flash\", 0);\n", nullptr, "",
       found},
      {"user_pref(\"plugin.state.npzomtri\", 0);\n", nullptr, "allow", found},
  };
  for (const auto& c : cases) {
    profile.WritePrefs(c.prefs);
    if (c.userJs) std::ofstream(folder + "\\user.js", std::ios::binary) << c.userJs;
    PageRunOptions options = Options("click_to_play.html", kRefusedUrl);
    options.profileDir = folder;
    options.pluginState = c.given;
    options.activateAfterSeconds = 3;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << c.prefs << outcome.err;
    ASSERT_FALSE(outcome.lines.empty()) << c.prefs;
    EXPECT_EQ(c.last, outcome.lines.back() + "\n") << c.prefs << (c.userJs ? c.userJs : "");
    DeleteFileA((folder + "\\user.js").c_str());
  }
}

// Clicks where the profile's state is not ask wait for nothing: the run says
// so, as the command line says it where it settles the state itself.
TEST_F(PageRunnerTest, ActivateAfterWithAProfileThatDoesNotAskIsWarnedOf) {
  const ScratchProfile profile("npzhost-activate-after-profile");
  const std::string warning = "warning: --activate-after: the plug-in's state is ";
  const struct {
    const char* prefs;
    std::string warned;  // empty: no warning
  } cases[] = {
      {"user_pref(\"plugin.default.state\", 1);\n", ""},
      {"user_pref(\"plugin.default.state\", 2);\n", warning + "allow (plugin.default.state 2 in "},
      {"user_pref(\"plugin.state.npzomtri\", 0);\n", warning + "block (plugin.state.npzomtri 0 in "},
  };
  for (const auto& c : cases) {
    profile.WritePrefs(c.prefs);
    PageRunOptions options = Options("click_to_play.html", kRefusedUrl);
    options.profileDir = profile.Folder();
    options.activateAfterSeconds = 3;
    const PageOutcome outcome = Run(options);
    EXPECT_EQ(cli::kExitOk, outcome.status) << c.prefs << outcome.err;
    std::string warned;
    for (const std::string& line : outcome.lines) {
      if (line.rfind("warning: --activate-after", 0) == 0) warned = line;
    }
    EXPECT_EQ(c.warned, warned.substr(0, c.warned.size())) << c.prefs << Joined(outcome.lines);
    if (c.warned.empty()) EXPECT_EQ("", warned) << c.prefs;
  }
}

TEST_F(PageRunnerTest, DocumentedExamplesAreWhatTheRunnerPrints) {
  std::ifstream docs(std::string(NPZ_TEST_PAGES) + "../../docs/page-runner.md");
  ASSERT_TRUE(docs) << "docs/page-runner.md";
  const std::string marker = "<!-- page-runner output: ";
  int examples = 0;
  for (std::string line; std::getline(docs, line);) {
    if (line.rfind(marker, 0) != 0) continue;
    std::istringstream words(line.substr(marker.size(), line.rfind(" -->") - marker.size()));
    std::string page, word;
    words >> page;
    PageRunOptions options = Options(page, kRefusedUrl);
    while (words >> word) {
      if (word == "--json") options.json = true;
      else if (word == "--trace") options.trace = true;
      else if (word == "--timeout") words >> options.timeoutSeconds;
      else if (word == "--run-for") words >> options.runForSeconds;
      else if (word == "--url") words >> options.url;
      else if (word == "--plugin-state") words >> options.pluginState;
      else if (word == "--activate-after") words >> options.activateAfterSeconds;
      else ADD_FAILURE() << "an option the test does not know: " << word;
    }
    std::string documented;
    std::getline(docs, word);  // the fence
    for (std::string shown; std::getline(docs, shown) && shown != "```";) documented += shown + "\n";
    std::vector<std::string> printed;
    for (const std::string& out : Run(options).lines) {
      if (options.json) {
        const std::string event = nlohmann::json::parse(out)["event"];
        if (event != "call" && event != "error" && event.rfind("console.", 0) != 0) continue;
      }
      printed.push_back(out);
    }
    EXPECT_EQ(documented, Joined(printed)) << line;
    ++examples;
  }
  EXPECT_LE(2, examples) << "the marked examples of docs/page-runner.md";
}

// A JSON error event names the script's URL as window.onerror gets it: the
// page's for an inline script, the src resolved against the page's for a file.
TEST_F(PageRunnerTest, JsonErrorsCarryTheScriptsUrl) {
  PageRunOptions options = Options("error_in_file.html", "https://www.page-runner.test/app/page.html");
  options.json = true;
  std::vector<std::string> errors;
  for (const std::string& line : Run(options).lines) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] != "error") continue;
    errors.push_back(event.value("file", "") + ":" + std::to_string(event.value("line", 0)) + " " +
                     event.value("url", ""));
  }
  EXPECT_EQ("scripts/throws_on_line_3.js:3 "
            "https://www.page-runner.test/app/scripts/throws_on_line_3.js\n"
            "error_in_file.html:4 https://www.page-runner.test/app/page.html\n",
            Joined(errors));
}

// --run-for: a page kept alive by a 30 s interval ends after that much page
// time from load, unloading as a closed tab does (its listeners, then the
// instance's end and the checks of what the plug-in left); timers due
// later never run. Without it the page runs until --timeout stops it.
TEST_F(PageRunnerTest, RunForClosesAKeptAlivePageAsATabIsClosed) {
  PageRunOptions options = Options("keep_alive.html", kRefusedUrl);
  options.runForSeconds = 75;
  options.trace = true;
  const PageOutcome outcome = Run(options);
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  std::string shown;
  for (const std::string& line : outcome.lines) {
    if (line.rfind("console.", 0) == 0 || line.rfind("unload: ", 0) == 0) shown += line + "\n";
  }
  EXPECT_EQ(
      "console.log: keep-alive 1\n"
      "console.log: keep-alive 2\n"
      "unload: closed 75 s of page time after load (--run-for), timers still set\n"
      "console.log: beforeunload after 2 ticks, at least 75 s after load\n"
      "console.log: pagehide after 2 ticks, at least 75 s after load\n"
      "console.log: unload after 2 ticks, at least 75 s after load\n"
      "unload: 1 instance\n"
      "unload: zomtri: instance destroyed\n",
      shown);

  options = Options("keep_alive.html", kRefusedUrl);
  options.timeoutSeconds = 1;
  EXPECT_EQ(cli::kExitPageTimeout, Run(options).status);
}

// Runs `pages` (names in tests/pages) as one run of several.
struct SuiteOutcome {
  int status;
  std::string out, err;
};
SuiteOutcome RunSuite(PageSuiteOptions suite, const std::vector<std::string>& pages) {
  for (const std::string& page : pages) {
    suite.pages.push_back(page.find(':') == std::string::npos ? NPZ_TEST_PAGES + page : page);
  }
  std::ostringstream out, err;
  const int status = RunPages(suite, out, err);
  return {status, out.str(), err.str()};
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each page of a run gets a window, document and instances of its own, runs
// whatever the one before did, and is shown under its name; then one line
// sums the run up.
TEST_F(PageRunnerTest, SeveralPagesRunOneAfterAnotherEachInAFreshWindow) {
  PageSuiteOptions suite;
  suite.page = Options("", kRefusedUrl);
  const TemporaryPage fresh("npzhost-fresh-state.html",
                            "<embed id=zomtri type=application/zomtri>"
                            "<script>console.log('left over: ' + typeof leftOver + ', ' + "
                            "document.getElementsByTagName('p').length + ' p');"
                            "leftOver = 1; document.body.appendChild(document.createElement('p'));"
                            "setTimeout(function () { console.log('timer'); }, 1000);</script>");
  const SuiteOutcome outcome =
      RunSuite(suite, {"assertions.html", fresh.Path(), fresh.Path(), "guarded_call.html"});
  EXPECT_EQ(cli::kExitPageError, outcome.status) << outcome.err;
  const std::string header = "page: " + std::string(NPZ_TEST_PAGES);
  EXPECT_EQ(
      header + "assertions.html\n"
      "console.assert: Assertion failed: sum is 2 Object { expected: 3 } (assertions.html:4)\n"
      "console.assert: Assertion failed: console.assert (assertions.html:5)\n"
      "console.log: the page goes on\n"
      "verdict: failed (assertion: Assertion failed: sum is 2 Object { expected: 3 }, assertions.html:4)\n"
      "page: " + fresh.Path() + "\n"
      "console.log: left over: undefined, 0 p\n"
      "console.log: timer\n"
      "verdict: passed\n"
      "page: " + fresh.Path() + "\n"
      "console.log: left over: undefined, 0 p\n"
      "console.log: timer\n"
      "verdict: passed\n" +
      header + "guarded_call.html\n"
      "console.log: refused: " + kRefusal + "\n"
      "verdict: passed\n"
      "4 pages: 3 passed, 1 failed\n",
      outcome.out);
  EXPECT_EQ("", outcome.err);
}

// Each page's part of a traced run's lines, in the order run.
std::vector<std::string> PageParts(const std::string& out) {
  std::vector<std::string> parts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("page: ", 0) == 0) parts.emplace_back();
    if (!parts.empty()) parts.back() += line + "\n";
  }
  return parts;
}

// The process a page's plug-in was loaded in, or found kept in; empty when
// the page loaded none.
std::string PluginProcessOf(const std::string& part) {
  for (const char* said : {"\nplug-in: loaded ", "\nplug-in: kept loaded "}) {
    const size_t line = part.find(said);
    if (line == std::string::npos) continue;
    const size_t from = part.find("(process ", line);
    const size_t to = part.find(')', from);
    if (from != std::string::npos && to != std::string::npos) return part.substr(from, to - from);
  }
  return "";
}

// The pages of a run share the plug-in as a browser's tabs do, loaded
// once, yet each answers only for what it left behind itself;
// --fresh-plugin-process gives each page a process of its own again.
TEST_F(PageRunnerTest, PagesOfARunShareThePluginAndAnswerForTheirOwnLeaks) {
  const TemporaryPage tidy("npzhost-tidy-page.html",
                           "<embed id=zomtri type=application/zomtri>"
                           "<script>console.log('tidy');</script>");
  for (const bool fresh : {false, true}) {
    PageSuiteOptions suite;
    suite.page = Options("", kRefusedUrl);
    suite.page.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npleaky.dll");
    suite.page.trace = true;
    suite.page.freshPluginProcess = fresh;
    const SuiteOutcome outcome = RunSuite(suite, {"leak_check.html", tidy.Path(), tidy.Path()});
    EXPECT_EQ(cli::kExitLeftBehind, outcome.status) << outcome.err;
    const std::vector<std::string> parts = PageParts(outcome.out);
    ASSERT_EQ(3u, parts.size()) << outcome.out;
    EXPECT_NE(std::string::npos, parts[0].find("error: 1 object never released\n")) << parts[0];
    EXPECT_NE(std::string::npos, parts[0].find("error: 1 block of host memory never given back\n"))
        << parts[0];
    for (const std::string& later : {parts[1], parts[2]}) {
      EXPECT_NE(std::string::npos, later.find("console.log: tidy\n")) << later;
      EXPECT_EQ(std::string::npos, later.find("never released")) << later;
      EXPECT_EQ(std::string::npos, later.find("never given back")) << later;
      EXPECT_EQ(fresh, later.find("\nplug-in: kept loaded ") == std::string::npos) << later;
    }
    if (InProcess()) continue;
    const std::string first = PluginProcessOf(parts[0]);
    ASSERT_NE("", first) << parts[0];
    for (const std::string& later : {parts[1], parts[2]}) {
      EXPECT_EQ(!fresh, PluginProcessOf(later) == first) << "fresh " << fresh << ": " << later;
    }
    if (fresh) EXPECT_NE(PluginProcessOf(parts[1]), PluginProcessOf(parts[2]));
  }
}

// A crash ends the process the run kept: the page after it loads the
// plug-in in a new one, which works.
TEST_F(PageRunnerTest, PageAfterAPluginCrashGetsANewProcess) {
  if (InProcess()) GTEST_SKIP() << "a crash in process ends the runner, as it would a browser";
  const TemporaryPage after("npzhost-after-crash.html",
                            "<embed id=e type=application/zomtri width=40 height=30>"
                            "<script>console.log('after: ' + "
                            "document.getElementById('e').window());</script>");
  PageSuiteOptions suite;
  suite.page = Options("", kRefusedUrl + std::string("#crash"));
  suite.page.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npreentrant.dll");
  suite.page.trace = true;
  const SuiteOutcome outcome = RunSuite(suite, {"plugin_crash.html", after.Path()});
  EXPECT_EQ(cli::kExitPluginCrashed, outcome.status) << outcome.err;
  const std::vector<std::string> parts = PageParts(outcome.out);
  ASSERT_EQ(2u, parts.size()) << outcome.out;
  EXPECT_NE(std::string::npos, parts[0].find("\nplugin crashed: ")) << parts[0];
  EXPECT_NE(std::string::npos, parts[1].find("\nplug-in: loaded ")) << parts[1];
  EXPECT_NE("", PluginProcessOf(parts[1])) << parts[1];
  EXPECT_NE(PluginProcessOf(parts[0]), PluginProcessOf(parts[1]));
  EXPECT_NE(std::string::npos, parts[1].find("console.log: after: 40x30 in its own process\n"))
      << parts[1];
  EXPECT_NE(std::string::npos, parts[1].find("verdict: passed\n")) << parts[1];
}

// The run's status is that of the first kind in the one order any page
// failed with, wherever that page stands in the run.
TEST_F(PageRunnerTest, RunStatusIsTheFirstFailingKindInTheOrder) {
  const struct {
    std::vector<std::string> pages;
    const wchar_t* plugin;  // a fixture of the tests', or null for the built plug-in
    bool failOnRefusal;
    int status;
  } cases[] = {
      {{"guarded_call.html", "refusal_caught.html"}, nullptr, false, cli::kExitOk},
      {{"guarded_call.html", "assertions.html"}, nullptr, true, cli::kExitPageError},
      {{"assertions.html", "guarded_call.html"}, nullptr, true, cli::kExitPageError},
      {{"guarded_call.html", "missing_script.html"}, nullptr, true, cli::kExitResourceMissing},
      {{"leak_check.html", "syntax_error.html"}, L"fixtures\\npleaky.dll", false, cli::kExitPageError},
      {{"syntax_error.html", "leak_check.html"}, L"fixtures\\npleaky.dll", false, cli::kExitPageError},
      {{"leak_check.html", "guarded_call.html"}, L"fixtures\\npleaky.dll", true, cli::kExitLeftBehind},
      {{"assertions.html", "no_such_page.html"}, nullptr, false, cli::kExitFailed},
  };
  for (const auto& c : cases) {
    PageSuiteOptions suite;
    suite.page = Options("", kRefusedUrl);
    if (c.plugin) suite.page.pluginPath = cli::Utf8(ExecutableDirectory() + c.plugin);
    suite.page.failOnRefusal = c.failOnRefusal;
    const SuiteOutcome outcome = RunSuite(suite, c.pages);
    EXPECT_EQ(c.status, outcome.status) << c.pages[0] << ", " << c.pages[1] << ": " << outcome.out;
  }
}

// The reports of one run: JSON lines naming each page, with a verdict per
// page and the run's summary; JUnit with each failure's kind, first line
// and every line with its place, the page's console and the runner's own
// lines apart; TAP with each failed page's reason and place.
TEST_F(PageRunnerTest, ReportsCarryEachPagesVerdict) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::string base = cli::Utf8(folder) + "npzhost-reports.";
  PageSuiteOptions suite;
  suite.page = Options("", kRefusedUrl);
  suite.page.failOnRefusal = true;
  for (const char* format : {"json", "junit", "tap"}) suite.reports.push_back({format, base + format});
  const SuiteOutcome outcome =
      RunSuite(suite, {"assertions.html", "guarded_call.html", "missing_script.html"});
  EXPECT_EQ(cli::kExitPageError, outcome.status) << outcome.err;

  std::istringstream json(FileText(base + "json"));
  std::vector<std::string> verdicts;
  std::string summary;
  for (std::string line; std::getline(json, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "summary") {
      summary = line;
      continue;
    }
    EXPECT_TRUE(event.contains("page")) << line;
    if (event["event"] == "verdict") {
      verdicts.push_back(event["page"].get<std::string>().substr(sizeof NPZ_TEST_PAGES - 1) + " " +
                         event.value("type", "passed") + " " + event.value("place", ""));
    }
  }
  EXPECT_EQ("assertions.html assertion assertions.html:4\n"
            "guarded_call.html refusal guarded_call.html:3\n"
            "missing_script.html missing-resource missing_script.html:2\n",
            Joined(verdicts));
  EXPECT_EQ(R"({"event":"summary","pages":3,"passed":0,"failed":3,"status":7})", summary);

  const std::string junit = FileText(base + "junit");
  for (const std::string& expected : {
           std::string("<testsuite name=\"npzhost page\" tests=\"3\" failures=\"3\" errors=\"0\" skipped=\"0\""),
           std::string("    <failure message=\"Assertion failed: sum is 2 Object { expected: 3 }\" "
                       "type=\"assertion\">assertion: Assertion failed: sum is 2 Object { expected: 3 } "
                       "(assertions.html:4)\nassertion: Assertion failed: console.assert (assertions.html:5)\n"
                       "</failure>\n"),
           std::string("    <failure message=\"plug-in zomtri.ciraw() refused: no allow-list entry for "
                       "&quot;evil.page-runner.test&quot;"),
           std::string("    <system-out>console.log: refused: Error calling method on NPObject!\n</system-out>\n"),
           std::string("type=\"missing-resource\">missing-resource: script scripts/no_such_file.js "
                       "(https://evil.page-runner.test/scripts/no_such_file.js) not loaded: "
                       "scripts/no_such_file.js in the page&apos;s folder: error 2: "),
           std::string("missing-resource: script https://cdn.example/lib.js not loaded: no --map for "
                       "its URL, and nothing is fetched (missing_script.html:3)\n</failure>\n"),
       }) {
    EXPECT_NE(std::string::npos, junit.find(expected)) << expected << "\nin:\n" << junit;
  }
  const std::string tap = FileText(base + "tap");
  EXPECT_EQ(0u, tap.find("TAP version 14\n1..3\nnot ok 1 - " + std::string(NPZ_TEST_PAGES) +
                         "assertions.html\n  ---\n  type: assertion\n"
                         "  reason: \"Assertion failed: sum is 2 Object { expected: 3 }\"\n"
                         "  place: \"assertions.html:4\"\n"))
      << tap;

  // What the runner itself found goes apart from the page's console.
  suite.page.pluginPath = cli::Utf8(ExecutableDirectory() + L"fixtures\\npleaky.dll");
  suite.reports = {{"junit", base + "junit"}};
  EXPECT_EQ(cli::kExitLeftBehind, RunSuite(suite, {"leak_check.html"}).status);
  EXPECT_NE(std::string::npos,
            FileText(base + "junit")
                .find("    <failure message=\"the window of zomtri is still subclassed after NPP_Destroy\" "
                      "type=\"left-behind\">left-behind: the window of zomtri is still subclassed after "
                      "NPP_Destroy\nleft-behind: 1 object never released\nleft-behind: 1 block of host "
                      "memory never given back\n</failure>\n"
                      "    <system-out>console.log: kept\n</system-out>\n"
                      "    <system-err>error: the window of zomtri is still subclassed after NPP_Destroy\n"
                      "error: 1 object never released\nerror: 1 block of host memory never given back\n"
                      "</system-err>\n"))
      << FileText(base + "junit");
  for (const char* format : {"json", "junit", "tap"}) DeleteFileA((base + format).c_str());
}

// Counts what it is given, keeping none of it.
class CountedStream : public std::streambuf {
 public:
  size_t bytes = 0, lines = 0;

 protected:
  int overflow(int c) override {
    if (c == EOF) return 0;
    ++bytes;
    lines += c == '\n';
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    bytes += static_cast<size_t>(count);
    lines += static_cast<size_t>(std::count(text, text + count, '\n'));
    return count;
  }
};

// A page that floods its console: every line still reaches the plain
// output, the reports keep the start of it within their bound and say how
// much they left out, and the runner's memory stays far below what it printed.
TEST_F(PageRunnerTest, ConsoleFloodKeepsTheReportsAndTheRunnerBounded) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::string base = cli::Utf8(folder) + "npzhost-flood.";
  PageSuiteOptions suite;
  suite.page = Options("", kRefusedUrl);
  suite.pages = {NPZ_TEST_PAGES "console_flood.html"};
  for (const char* format : {"json", "junit"}) suite.reports.push_back({format, base + format});
  CountedStream counted;
  std::ostream out(&counted);
  std::ostringstream err;
  PROCESS_MEMORY_COUNTERS before{}, after{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
  const int status = RunPages(suite, out, err);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
  EXPECT_EQ(cli::kExitOk, status) << err.str();

  const int flood = 3000;
  const std::string line = "console.log: " + std::string(64 * 1024, 'x'), last = "console.log: the end";
  EXPECT_EQ(flood + 1u, counted.lines);
  EXPECT_EQ(flood * (line.size() + 1) + last.size() + 1, counted.bytes);

  const size_t kept = kReportedConsoleBytes / line.size();
  const std::string note = "\u2026 " + std::to_string(flood - kept + 1) + " more lines (" +
                           std::to_string((flood - kept) * line.size() + last.size()) +
                           " bytes) left out";
  const std::string junit = FileText(base + "junit");
  EXPECT_LT(junit.size(), 2 * kReportedConsoleBytes);
  std::string keptLines;
  for (size_t i = 0; i < kept; ++i) keptLines += line + "\n";
  EXPECT_NE(std::string::npos, junit.find("<system-out>" + keptLines + note + "\n</system-out>"))
      << junit.substr(0, 400) << "\n...\n" << junit.substr(junit.size() > 400 ? junit.size() - 400 : 0);
  EXPECT_EQ(junit.size(), junit.rfind("  </testcase>\n</testsuite>\n") + 27) << "the report ends as written";

  const std::string json = FileText(base + "json");
  EXPECT_LT(json.size(), 2 * kReportedConsoleBytes);
  std::istringstream events(json);
  std::vector<std::string> shown;
  size_t logged = 0;
  for (std::string text; std::getline(events, text);) {
    const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << text.substr(0, 200);
    if (event["event"] == "console.log") ++logged;
    // The runner's notes of the page's life come as they always do.
    else if (event["event"] != "plug-in" && event["event"] != "unload") {
      shown.push_back(event["event"].get<std::string>() + " " + event.value("text", ""));
    }
  }
  EXPECT_EQ(kept, logged);
  EXPECT_EQ("left_out " + note + "\nverdict \nsummary \n", Joined(shown));

  // What the page printed was about 190 MB; the reports' share of it is far
  // below the room the test allows above what the process held before. An
  // earlier test of this process may have set a higher peak already, which
  // the flood then must not pass.
  const size_t room = 96 * 1024 * 1024;
  EXPECT_LE(after.PeakWorkingSetSize, std::max(before.PeakWorkingSetSize, before.WorkingSetSize + room))
      << "before: " << before.WorkingSetSize << " (peak " << before.PeakWorkingSetSize << ")";
  for (const char* format : {"json", "junit"}) DeleteFileA((base + format).c_str());
}

// A line or paragraph separator in a page's text would break the YAML
// block, or the test point's line, for a TAP reader: both are escaped.
TEST(TapReport, LineAndParagraphSeparatorsAreEscaped) {
  PageVerdict verdict;
  verdict.page = "a\u2028b.html";
  verdict.Fail(FailureKind::Assertion, "one\u2028two\u2029three", "p\u2029.html", 3);
  std::ostringstream tap;
  WriteTapReport(tap, {verdict});
  EXPECT_EQ("TAP version 14\n1..1\nnot ok 1 - a\\\\u2028b.html\n  ---\n  type: assertion\n"
            "  reason: \"one\\u2028two\\u2029three\"\n  place: \"p\\u2029.html:3\"\n  exit_status: 7\n"
            "  failures:\n    - type: assertion\n      reason: \"one\\u2028two\\u2029three\"\n"
            "      place: \"p\\u2029.html:3\"\n  ...\n",
            tap.str());
}

// Report text keeps every character XML 1.0 can carry and escapes the rest
// as the plain lines do; an attribute keeps its line breaks as references.
TEST(XmlText, EscapesWhatXmlCannotCarry) {
  const struct {
    const char* text;
    bool attribute;
    const char* xml;
  } cases[] = {
      {"<b class=\"x\">&amp;</b> 'q'", false, "&lt;b class=&quot;x&quot;&gt;&amp;amp;&lt;/b&gt; &apos;q&apos;"},
      {"nul\x01 bell\x07 tab\t cr\r del\x7F", false, "nul\\x01 bell\\x07 tab\\t cr\\r del\\x7F"},
      {"not UTF-8 \xFF\xC3", false, "not UTF-8 \\xFF\\xC3"},
      {"\xEF\xBF\xBE \xEF\xBF\xBF \xEF\xBF\xBD", false, "\\uFFFE \\uFFFF \xEF\xBF\xBD"},
      {"C1 \xC2\x85, beyond the BMP \xF0\x9F\x98\x80", false, "C1 \\u0085, beyond the BMP \xF0\x9F\x98\x80"},
      {"one\ntwo", false, "one\ntwo"},
      {"one\ntwo", true, "one&#10;two"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.xml, XmlText(c.text, c.attribute)) << c.text;
}

// A page's own file: URL escapes what a URL's path cannot hold, so that a
// page in a folder named with blanks runs, at the address a browser gives
// it, rather than being refused for a malformed --url. (Wine's IUri
// decodes a "%23" of the path again: "#" is left out here.)
TEST_F(PageRunnerTest, PageFileNameIsEscapedInItsOwnUrl) {
  const TemporaryPage page("npzhost page 1%.html",
                           "<script>console.log(location.pathname + ' [' + location.hash + ']');</script>");
  const PageOutcome outcome = Run(Options(page.Path(), ""));
  EXPECT_EQ(cli::kExitOk, outcome.status) << outcome.err;
  ASSERT_EQ(1u, outcome.lines.size()) << Joined(outcome.lines);
  const std::string tail = "/npzhost%20page%201%25.html []";
  EXPECT_EQ(tail, outcome.lines[0].substr(outcome.lines[0].size() - std::min(outcome.lines[0].size(), tail.size())))
      << outcome.lines[0];
}

// A folder gives its *.html and *.htm files in the order of their names,
// nothing else in it; a folder without one is refused with the reason.
TEST(PageList, FolderGivesItsPagesInNameOrder) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string folder = cli::Utf8(temp) + "npzhost-page-list";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\sub.html").c_str(), nullptr);
  const char* files[] = {"b.html", "A2.HTML", "a.htm", "notes.txt", "c.html.bak", "page.xhtml"};
  for (const char* name : files) std::ofstream(folder + "\\" + name) << "<p>";
  std::vector<std::string> pages;
  std::string why;
  EXPECT_TRUE(ListPages({"first.html", folder, folder + "/"}, &pages, &why)) << why;
  EXPECT_EQ("first.html\n" + folder + "\\a.htm\n" + folder + "\\A2.HTML\n" + folder + "\\b.html\n" +
                folder + "/a.htm\n" + folder + "/A2.HTML\n" + folder + "/b.html\n",
            Joined(pages));
  pages.clear();
  EXPECT_FALSE(ListPages({folder + "\\sub.html"}, &pages, &why));
  EXPECT_EQ("the folder " + folder + "\\sub.html holds no *.html or *.htm page", why);
  for (const char* name : files) DeleteFileA((folder + "\\" + name).c_str());
  RemoveDirectoryA((folder + "\\sub.html").c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace npzhost::page
