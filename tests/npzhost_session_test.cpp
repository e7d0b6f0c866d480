// A page session over the built plug-in with the companion control double:
// what each operation gives page script, and the allow-list walk and host
// calls recorded for its trace.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/allow_list_paths.h"
#include "tests/support/allow_list_state.h"
#include "host/control_double.h"
#include "host/plugin_library.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/operations/page_session.h"
#include "tools/npzhost/operations/walk_reading.h"

namespace npzhost::cli {
namespace {

// Runs page operations against the built npzomtri.dll, with a control double in place of the
// companion control, and compares the results, registry opens and host calls with lists built
// here. A session must be given its host name, by Open or by Start and Embed, before Run; the
// result of a Run carries the opens and calls of that operation. Expected walks come from
// EmptyWalk, cut down where an entry is found or a level is skipped. The counts in control_ add up
// over a whole test and show whether a call got as far as the control.
constexpr auto& kRoot = npztest::kAllowListRoot;
constexpr auto& kRootWow64 = npztest::kAllowListRootWow64;

// The host calls of one page host-name lookup, as the trace names them.
const std::vector<std::string> kLookupCalls = {
    "NPN_GetValue(15)",           "NPN_GetStringIdentifier(location)",
    "NPN_GetProperty(location)",  "NPN_GetStringIdentifier(hostname)",
    "NPN_GetProperty(hostname)",  "NPN_ReleaseVariantValue",
    "NPN_ReleaseVariantValue",    "NPN_ReleaseObject",
};

// Keeps the order of the calls, so comparing with kLookupCalls checks sequence and number as well
// as names.
std::vector<std::string> CallNames(const OperationResult& result) {
  std::vector<std::string> names;
  for (const HostCall& call : result.calls) names.push_back(Describe(call));
  return names;
}

// Joins a list into one text, so that a failed EXPECT_EQ shows the two walks line by line instead
// of as two long vectors.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The opens the allow-list walk makes for `name` when nothing is listed:
// the four places of each level, then of "*" once per level.
std::vector<std::string> EmptyWalk(const std::string& name) {
  std::vector<std::string> levels;
  for (std::string level = name;;) {
    levels.push_back(level);
    const size_t dot = level.find('.');
    if (dot == std::string::npos) break;
    level = level.substr(dot + 1);
  }
  auto places = [](const std::string& entry, std::vector<std::string>* out) {
    // The root is the outer loop: both hives under kRoot come first, then both under kRootWow64.
    // Swapping the loops would change the expected order.
    for (const char* root : {kRoot, kRootWow64}) {
      for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
        out->push_back(std::string(hive) + "\\" + root + entry + ": absent");
      }
    }
  };
  std::vector<std::string> opens;
  for (const std::string& level : levels) {
    // An empty level has no entry to open but still counts for the "*" rounds below, so "" gives
    // four opens, all of "*".
    if (!level.empty()) places(level, &opens);
  }
  for (size_t i = 0; i < levels.size(); ++i) places("*", &opens);
  return opens;
}

// Any result other than ERROR_SUCCESS is written as absent, whatever the error code.
std::vector<std::string> OpenLines(const OperationResult& result) {
  std::vector<std::string> lines;
  for (const RegistryOpen& open : result.opens) {
    lines.push_back(std::string(HiveName(open.hive)) + "\\" + open.path +
                    (open.result == ERROR_SUCCESS ? ": found" : ": absent"));
  }
  return lines;
}

class PageSessionTest : public ::testing::Test {
 protected:
  // Starts each test from a default script and zero counts, which the exact call counts below rely
  // on.
  void SetUp() override {
    control_.Script() = ControlScript{};
    control_.ResetCounts();
  }

  // A failed ASSERT leaves just this helper, not the test that called it. It also needs the void
  // return type.
  void Open(PageSession* session, const std::string& hostname) {
    std::string error;
    ASSERT_EQ(kExitOk, session->Open(ExecutableDirectory() + L"npzomtri.dll", hostname, &error))
        << error;
  }

  ControlDoubleRegistration control_;
  npztest::AllowedSites sites_;
};

TEST_F(PageSessionTest, AllowedParentDomainLetsEachMethodReachTheControl) {
  ASSERT_EQ(S_OK, control_.Result());
  sites_.Allow("npzhost-session.test");
  PageSession session;
  Open(&session, "www.npzhost-session.test");
  ASSERT_TRUE(session.ControlResult().has_value());
  EXPECT_EQ(S_OK, *session.ControlResult());
  const struct {
    OperationKind kind;
    const char* text;
  } methods[] = {{OperationKind::Ciraw, "ciraw-result"},
                 {OperationKind::Ciraw2, "ciraw2-result"},
                 {OperationKind::GetHardVersion, "1.0.3"}};
  const std::string entry = std::string("HKEY_CURRENT_USER\\") + kRoot + "npzhost-session.test";
  // The three methods share one session, and each result must show the full lookup and walk again:
  // the list is consulted per call, and a result does not carry the opens of the one before.
  for (const auto& method : methods) {
    const OperationResult result = session.Run({method.kind, ""});
    EXPECT_EQ("string", std::string(ResultKindName(result.kind))) << OperationName(method.kind);
    EXPECT_EQ(method.text, result.text) << OperationName(method.kind);
    EXPECT_EQ("www.npzhost-session.test", result.hostname);
    // The name itself in four places, then the parent domain found at once.
    std::vector<std::string> opens = EmptyWalk("www.npzhost-session.test");
    // EmptyWalk gives 24 opens for these three levels. The first four are the full name's; the
    // fifth finds the parent in HKEY_CURRENT_USER and ends the walk.
    opens.resize(4);
    opens.push_back(entry + ": found");
    EXPECT_EQ(Lines(opens), Lines(OpenLines(result))) << OperationName(method.kind);
    std::vector<std::string> calls = kLookupCalls;
    // The returned string is copied into browser memory with its closing NUL: "ciraw-result" has
    // 12 characters, so 13 bytes are asked for.
    calls.push_back("NPN_MemAlloc(" + std::to_string(std::string(method.text).size() + 1) + ")");
    EXPECT_EQ(Lines(calls), Lines(CallNames(result))) << OperationName(method.kind);
    EXPECT_EQ("\"www.npzhost-session.test\" allowed by " + entry, result.why);
    EXPECT_EQ(Refusal::None, result.refusal);
    const auto matched = MatchedEntryOf(result.opens, false);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ("npzhost-session.test", matched->name);
  }
  // One count per method shows that the three calls each reached their own control method, once.
  EXPECT_EQ(1, control_.Counts().ciraw);
  EXPECT_EQ(1, control_.Counts().ciraw2);
  EXPECT_EQ(1, control_.Counts().getHardVersion);
}

TEST_F(PageSessionTest, RefusedSiteShowsTheWholeWalkAndNeverReachesTheControl) {
  // Two, four, one and one levels, the last of them empty: 16, 32, 8 and 4 opens.
  const std::string names[] = {"evil.example", "a.b.npzhost-refused.test", "single", ""};
  for (const std::string& name : names) {
    PageSession session;
    Open(&session, name);
    const OperationResult result = session.Run({OperationKind::Ciraw, ""});
    EXPECT_EQ("refused", std::string(ResultKindName(result.kind))) << "\"" << name << "\"";
    EXPECT_EQ(Refusal::NotOnAllowList, result.refusal) << "\"" << name << "\"";
    EXPECT_EQ(Lines(EmptyWalk(name)), Lines(OpenLines(result))) << "\"" << name << "\"";
    // The lookup calls are the whole list: with no string to hand back, there is no NPN_MemAlloc.
    EXPECT_EQ(Lines(kLookupCalls), Lines(CallNames(result))) << "\"" << name << "\"";
    EXPECT_EQ("no allow-list entry for \"" + name + "\", its parent domains or \"*\" (" +
                  std::to_string(EmptyWalk(name).size()) + " registry opens, none found)",
              result.why);
  }
  EXPECT_EQ(0, control_.Counts().ciraw);
}

TEST_F(PageSessionTest, PropertyAndDefaultCallNeedNoAllowListEntry) {
  // The control's text is UTF-16 and the result line is UTF-8, so U+00E9 must come out as the two
  // bytes C3 A9.
  control_.Script().getTimestamp.text = L"stamp-\x00e9";
  PageSession session;
  Open(&session, "evil.example");
  const struct {
    Operation operation;
    const char* line;
  } steps[] = {
      {{OperationKind::ReadTimestamp, ""}, "timestamp: \"stamp-\xC3\xA9\""},
      {{OperationKind::WriteTimestamp, "new value"}, "timestamp=\"new value\": accepted"},
      {{OperationKind::Call, ""}, "call: \"kbt_default_invoked\""},
  };
  for (const auto& step : steps) {
    const OperationResult result = session.Run(step.operation);
    EXPECT_EQ(step.line, FormatResultLine(result));
    // The host name is on no list, yet the steps succeed without a single registry open, so the
    // list is not even consulted.
    EXPECT_TRUE(result.opens.empty()) << Lines(OpenLines(result));
    EXPECT_EQ("", result.why) << step.line;
  }
  // Of the three steps just the write may reach the control's setter. The size is asserted first
  // because the next line indexes the vector.
  ASSERT_EQ(1u, control_.Counts().putValues.size());
  EXPECT_TRUE(control_.Counts().putValues[0] == L"new value");
}

TEST_F(PageSessionTest, ControlAnswersDecideTimestampResults) {
  // The getter fails but leaves text behind. The page must get void, not that text.
  control_.Script().getTimestamp = {E_FAIL, false, L"left behind"};
  control_.Script().putTimestamp = E_ACCESSDENIED;
  PageSession session;
  Open(&session, "example.test");
  EXPECT_EQ("timestamp: void", FormatResultLine(session.Run({OperationKind::ReadTimestamp, ""})));
  EXPECT_EQ("timestamp=\"x\": refused",
            FormatResultLine(session.Run({OperationKind::WriteTimestamp, "x"})));
}

TEST_F(PageSessionTest, ObjectWithoutControlIsExplainedByCoCreateInstance) {
  PageSession session;
  std::string error;
  ASSERT_EQ(kExitOk, session.Start(ExecutableDirectory() + L"npzomtri.dll", &error)) << error;
  // Start and Embed are called separately so that this can be set between them: the failure has to
  // be in place before the object is created.
  session.Host().Probe().failCoCreateInstance = REGDB_E_CLASSNOTREG;
  ASSERT_EQ(kExitOk, session.Embed("example.test", &error)) << error;
  ASSERT_TRUE(session.ControlResult().has_value());
  EXPECT_EQ(REGDB_E_CLASSNOTREG, *session.ControlResult());
  const OperationResult result = session.Run({OperationKind::GetHardVersion, ""});
  EXPECT_EQ(
      "getHardVersion: refused: no companion control (class not registered, REGDB_E_CLASSNOTREG)",
      FormatResultLine(result));
  // No opens and no host calls: the missing control is noticed before the page's host name is
  // asked for.
  EXPECT_TRUE(result.opens.empty()) << Lines(OpenLines(result));
  EXPECT_TRUE(result.calls.empty()) << Lines(CallNames(result));
  EXPECT_EQ("the object has no companion control: CoCreateInstance answered REGDB_E_CLASSNOTREG "
            "(0x80040154): class not registered",
            result.why);
  // The default call does not need the control, so it still answers on the same object.
  EXPECT_EQ("call: \"kbt_default_invoked\"",
            FormatResultLine(session.Run({OperationKind::Call, ""})));
}

// The trace's host name is what the plug-in was handed: the page's bytes, or
// nothing when the page gives no string (the walk then has no name of its own).
TEST_F(PageSessionTest, HostNameReadIsWhatThePageHandedOver) {
  PageSession session;
  // The length is explicit because of the NUL inside; otherwise the name would be just "a". All 11
  // bytes must come back in hostnameRead.
  Open(&session, std::string("a\0b.example", 11));
  OperationResult result = session.Run({OperationKind::Ciraw, ""});
  ASSERT_TRUE(result.hostnameRead.has_value());
  EXPECT_EQ(std::string("a\0b.example", 11), *result.hostnameRead);
  // The level holding the NUL has no entry of its own; "*" still comes once per level.
  std::vector<std::string> walk = EmptyWalk("b.example");
  // "b.example" has as many levels as the real name. Dropping the first level's four opens leaves
  // four for "example" and eight for "*".
  walk.erase(walk.begin(), walk.begin() + 4);
  EXPECT_EQ(Lines(walk), Lines(OpenLines(result)));
  // Set on the open session: the host name is read anew by the next Run, so no second session is
  // needed.
  session.Host().Browser().Page().Switches().hostnameReadFails = true;
  result = session.Run({OperationKind::Ciraw, ""});
  // The dereference in the message is evaluated only if the check fails, which is when there is a
  // value.
  EXPECT_FALSE(result.hostnameRead.has_value()) << *result.hostnameRead;
  const std::vector<std::string> trace = FormatTraceLines(result);
  EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(),
                                   "  host name read: none (the page answered no string)"))
      << Lines(trace);
  EXPECT_EQ(Refusal::NotOnAllowList, result.refusal);
  // A page that gives no string is walked like one with an empty name: four opens of "*".
  EXPECT_EQ(Lines(EmptyWalk("")), Lines(OpenLines(result)));
  EXPECT_EQ(0, control_.Counts().ciraw);
}

TEST_F(PageSessionTest, FilesThatCannotBeOpenedSayWhyWithTheirExitCode) {
  const std::wstring fixtures = ExecutableDirectory() + L"fixtures\\";
  // The exit code tells how far a file got. Files that fail inside an NPAPI call give
  // kExitPluginRefused; a missing file, a program or a DLL without the exports gives
  // kExitNotAPlugin.
  const struct {
    std::wstring file;
    int status;
    const char* error;
  } cases[] = {
      {fixtures + L"nprefuseinit.dll", kExitPluginRefused,
       "NP_Initialize refused: NPERR_INCOMPATIBLE_VERSION_ERROR (8)"},
      {fixtures + L"nprefusenew.dll", kExitPluginRefused,
       "NPP_New refused: NPERR_OUT_OF_MEMORY_ERROR (5)"},
      {fixtures + L"npnoexports.dll", kExitNotAPlugin,
       "not an NPAPI plug-in: missing export(s) NP_GetEntryPoints NP_Initialize NP_Shutdown"},
      {fixtures + L"npothertype.dll", kExitPluginRefused,
       "NPP_GetValue(NPPVpluginScriptableNPObject) gave no object: NPERR_GENERIC_ERROR (1)"},
      {fixtures + L"absent.dll", kExitNotAPlugin, "no such file"},
      {ExecutableDirectory() + L"npzhost_tests.exe", kExitNotAPlugin,
       "a program, not a DLL (file characteristics "},
  };
  for (const auto& c : cases) {
    PageSession session;
    std::string error;
    const std::string file(c.file.begin(), c.file.end());
    EXPECT_EQ(c.status, session.Open(c.file, "example.test", &error)) << file << ": " << error;
    // Compared as a prefix, since the last row leaves out the characteristics value that follows.
    EXPECT_EQ(0u, error.find(c.error)) << file << ": \"" << error << "\"";
  }
}

}  // namespace
}  // namespace npzhost::cli
