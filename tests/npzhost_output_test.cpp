// What npzhost prints: UTF-8 kept, control bytes and stray bytes escaped,
// one line (or one JSON object) per operation, and the trace lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/allow_list_paths.h"
#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/operations/walk_reading.h"

namespace npzhost::cli {
namespace {

// One input with the two forms expected of it. The input is a std::string because a row may hold a
// real NUL; the expected forms can be C strings because both outputs write a NUL as an escape.
struct EscapeCase {
  std::string bytes;
  const char* text;  // EscapeText
  const char* json;  // JsonLine of the string
};

TEST(OutputEscaping, TextAndJsonEscapeEachKindOfByte) {
  // Text escapes stray bytes singly, but JSON replaces ill-formed sequences, so the counts can
  // differ: the cut E2 82 gives two \x escapes and one U+FFFD. The overlong C0 AF gives two of
  // each, and the surrogate ED A0 80 three of each.
  const EscapeCase cases[] = {
      {"", "", "\"\""},
      {"plain 1.0.0.1", "plain 1.0.0.1", "\"plain 1.0.0.1\""},
      {"say \"hi\"", "say \\\"hi\\\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\\\slash", "\"back\\\\slash\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {std::string("nul\0byte", 8), "nul\\x00byte", "\"nul\\u0000byte\""},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F", "\"\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"c1 \xC2\x85", "c1 \\u0085", "\"c1 \xC2\x85\""},
      // Bytes that are not UTF-8 become U+FFFD (EF BF BD) in JSON.
      {"lone \xFF", "lone \\xFF", "\"lone \xEF\xBF\xBD\""},
      {"cut \xE2\x82", "cut \\xE2\\x82", "\"cut \xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80",
       "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // A failure message shows the other form of the same input, so the row can be recognised even
  // when its raw bytes would not print.
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(c.text, EscapeText(c.bytes)) << "EscapeText of " << c.json;
    EXPECT_EQ(c.json, JsonLine(c.bytes)) << "JsonLine, text form " << c.text;
  }
}

// EscapeControls is for text printed without quotes around it, so only the control bytes change.
// The result can't be turned back into bytes with certainty: a tab and a real backslash followed
// by t both come out as \t.
TEST(OutputEscaping, UnquotedTextKeepsQuotesAndBackslashes) {
  EXPECT_EQ("HKEY\\Software\\\"x\"\\t\\x01",
            EscapeControls(std::string("HKEY\\Software\\\"x\"\t\x01")));
}

// Builds the part of a result that these tests share. The refusal, the HRESULT, the reason, the
// host calls and the opens keep their defaults, so a test sets just what it wants to see printed.
// The host name is fixed, and expected strings below depend on it, including its length of 16
// bytes.
OperationResult Result(OperationKind kind, ResultKind resultKind, const std::string& text = "",
                       const std::string& argument = "") {
  OperationResult result;
  result.operation = {kind, argument};
  result.hostname = "www.example.test";
  result.kind = resultKind;
  result.text = text;
  return result;
}

// The JSON is compared as a whole string, so the order of its keys is checked too. The argument
// appears for an assignment even when it is empty, and a String result carries its byte count:
// "k\0v" counts 3, with the NUL included. An Other result prints its text without quotes and has
// no count.
TEST(OutputLines, OneLinePerOperationAsScriptSeesIt) {
  const struct {
    OperationResult result;
    const char* line;
    const char* json;
  } cases[] = {
      {Result(OperationKind::Ciraw, ResultKind::String, "c-1"), "ciraw: \"c-1\"",
       "{\"operation\":\"ciraw\",\"hostname\":\"www.example.test\",\"result\":\"string\","
       "\"value\":\"c-1\",\"bytes\":3}"},
      {Result(OperationKind::Ciraw2, ResultKind::Refused), "ciraw2: refused",
       "{\"operation\":\"ciraw2\",\"hostname\":\"www.example.test\",\"result\":\"refused\"}"},
      {Result(OperationKind::GetHardVersion, ResultKind::String, ""), "getHardVersion: \"\"",
       "{\"operation\":\"getHardVersion\",\"hostname\":\"www.example.test\","
       "\"result\":\"string\",\"value\":\"\",\"bytes\":0}"},
      {Result(OperationKind::ReadTimestamp, ResultKind::Void), "timestamp: void",
       "{\"operation\":\"timestamp\",\"hostname\":\"www.example.test\",\"result\":\"void\"}"},
      {Result(OperationKind::WriteTimestamp, ResultKind::Accepted, "", "a\"b\n"),
       "timestamp=\"a\\\"b\\n\": accepted",
       "{\"operation\":\"timestamp=\",\"argument\":\"a\\\"b\\n\",\"hostname\":"
       "\"www.example.test\",\"result\":\"accepted\"}"},
      {Result(OperationKind::WriteTimestamp, ResultKind::Refused, "", ""),
       "timestamp=\"\": refused",
       "{\"operation\":\"timestamp=\",\"argument\":\"\",\"hostname\":\"www.example.test\","
       "\"result\":\"refused\"}"},
      {Result(OperationKind::Call, ResultKind::String, std::string("k\0v", 3)),
       "call: \"k\\x00v\"",
       "{\"operation\":\"call\",\"hostname\":\"www.example.test\",\"result\":\"string\","
       "\"value\":\"k\\u0000v\",\"bytes\":3}"},
      {Result(OperationKind::ReadTimestamp, ResultKind::Other, "int32 5"), "timestamp: int32 5",
       "{\"operation\":\"timestamp\",\"hostname\":\"www.example.test\",\"result\":\"other\","
       "\"value\":\"int32 5\"}"},
  };
  // The second argument of FormatJsonLine asks for the trace; with false the line has only the
  // plain keys.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, FormatResultLine(c.result));
    EXPECT_EQ(c.json, FormatJsonLine(c.result, false));
  }
}

// A refused method says which refusal it was, in text and in plain JSON,
// with the control's HRESULT named; a refused assignment has no reason.
TEST(OutputLines, RefusalsSayWhetherTheSiteOrTheControlIsMissing) {
  // The reason in why goes to the JSON alone; the text line is worded from the refusal kind and,
  // for a missing control, the HRESULT.
  OperationResult site = Result(OperationKind::Ciraw, ResultKind::Refused);
  site.refusal = Refusal::NotOnAllowList;
  site.why = "no allow-list entry";
  OperationResult control = Result(OperationKind::GetHardVersion, ResultKind::Refused);
  control.refusal = Refusal::NoCompanionControl;
  control.controlResult = REGDB_E_CLASSNOTREG;
  control.why = "no control";
  // Copied from control so that the two rows differ in nothing but the HRESULT, which shows that
  // the wording in brackets comes from that code.
  OperationResult module = control;
  // ERROR_MOD_NOT_FOUND is 126, or 0x7E, so the macro gives 0x8007007E, the value expected in the
  // JSON.
  module.controlResult = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // Neither why nor an HRESULT is set here, and the expected JSON leaves both keys out instead of
  // printing empty ones.
  OperationResult early = Result(OperationKind::Ciraw2, ResultKind::Refused);
  early.refusal = Refusal::BeforeAllowList;
  const struct {
    OperationResult result;
    const char* line;
    const char* json;
  } cases[] = {
      {site, "ciraw: refused: the site is not on the allow list",
       "{\"operation\":\"ciraw\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
       "\"refusal\":\"not_on_allow_list\",\"why\":\"no allow-list entry\"}"},
      {control,
       "getHardVersion: refused: no companion control (class not registered, REGDB_E_CLASSNOTREG)",
       "{\"operation\":\"getHardVersion\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
       "\"refusal\":\"no_companion_control\",\"hresult\":\"0x80040154\","
       "\"hresult_name\":\"REGDB_E_CLASSNOTREG\",\"why\":\"no control\"}"},
      {module,
       "getHardVersion: refused: no companion control (the server DLL, or a DLL it needs, could "
       "not be loaded, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND))",
       "{\"operation\":\"getHardVersion\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
       "\"refusal\":\"no_companion_control\",\"hresult\":\"0x8007007E\","
       "\"hresult_name\":\"HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)\",\"why\":\"no control\"}"},
      {early, "ciraw2: refused: before reading the allow list (out of memory)",
       "{\"operation\":\"ciraw2\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
       "\"refusal\":\"before_allow_list\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, FormatResultLine(c.result));
    EXPECT_EQ(c.json, FormatJsonLine(c.result, false));
  }
}

TEST(OutputLines, AllowedMethodNamesItsEntryInPlainJson) {
  OperationResult result = Result(OperationKind::Ciraw, ResultKind::String, "c");
  const std::string root = npztest::kAllowListRootWow64;
  // The fields are the hive, the path, the options, the access asked for and the registry's
  // answer, in that order.
  result.opens = {{HKEY_CURRENT_USER, root + "www.example.test", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
                  {HKEY_LOCAL_MACHINE, root + "example.test", 0, KEY_READ, ERROR_SUCCESS}};
  result.underWow64 = true;
  result.why = "allowed";
  // Parsed before comparing, so here the order of the keys does not matter, unlike in the tests
  // that compare whole strings.
  const nlohmann::json line = nlohmann::json::parse(FormatJsonLine(result, false));
  // The entry's root is given without its final backslash, hence the substr; the reached path
  // needs that backslash between root and name and so uses the full root.
  const nlohmann::json expected = {{"hive", "HKEY_LOCAL_MACHINE"},
                                   {"root", root.substr(0, root.size() - 1)},
                                   {"view", "32-bit"},
                                   {"name", "example.test"},
                                   {"reached", "HKEY_LOCAL_MACHINE\\" + root + "example.test"}};
  EXPECT_EQ(expected, line["entry"]) << line.dump();
  EXPECT_EQ("allowed", line["why"]) << line.dump();
  EXPECT_FALSE(line.contains("registry")) << "the opens belong to --trace: " << line.dump();
}

// Whether this test program, and so the npzhost it tests, is the 64-bit build.
constexpr bool k64Bit = sizeof(void*) == 8;

// Under Wow64 a path below HKEY_LOCAL_MACHINE\Software gains Wow6432Node unless it already has it,
// and Software is matched without regard to case: SOFTWARE\A reaches Software\Wow6432Node\A. Paths
// in the current user's hive or outside Software reach themselves. Without Wow64 a 32-bit process
// has the "only" view, while a 64-bit one sees "64-bit", "32-bit" or "shared" according to the
// path.
TEST(RegistryViews, EachOpenSaysWhichViewItReached) {
  const struct {
    HKEY hive;
    const char* path;
    bool underWow64;
    const char* view;
    const char* reached;
    // Defaults to false so that the rows for a 32-bit process can leave it out.
    bool sixtyFourBit = false;  // read by a 64-bit process
  } cases[] = {
      {HKEY_CURRENT_USER, "Software\\A\\b", true, "shared", "HKEY_CURRENT_USER\\Software\\A\\b"},
      {HKEY_CURRENT_USER, "Software\\Wow6432Node\\A", true, "shared",
       "HKEY_CURRENT_USER\\Software\\Wow6432Node\\A"},
      {HKEY_LOCAL_MACHINE, "Software\\A\\b", true, "32-bit",
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\A\\b"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\A", true, "32-bit",
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\A"},
      {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\A", true, "32-bit",
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\A"},
      {HKEY_LOCAL_MACHINE, "System\\A", true, "shared", "HKEY_LOCAL_MACHINE\\System\\A"},
      {HKEY_LOCAL_MACHINE, "Software\\A", false, "only", "HKEY_LOCAL_MACHINE\\Software\\A"},
      // A 64-bit process is not redirected: each path reaches itself.
      {HKEY_LOCAL_MACHINE, "Software\\A", false, "64-bit", "HKEY_LOCAL_MACHINE\\Software\\A", true},
      {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\A", false, "32-bit",
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\A", true},
      {HKEY_CURRENT_USER, "Software\\Wow6432Node\\A", false, "shared",
       "HKEY_CURRENT_USER\\Software\\Wow6432Node\\A", true},
      {HKEY_LOCAL_MACHINE, "System\\A", false, "shared", "HKEY_LOCAL_MACHINE\\System\\A", true},
  };
  // Both process sizes are passed in as arguments, so either build of this test checks the whole
  // table and no registry key is touched.
  for (const auto& c : cases) {
    const ReachedKey reached = ReachedBy(c.hive, c.path, c.underWow64, c.sixtyFourBit);
    EXPECT_EQ(c.view, std::string(ViewName(reached.view))) << c.path << " wow64 " << c.underWow64;
    EXPECT_EQ(c.reached, reached.path) << c.path << " wow64 " << c.underWow64;
  }
}

// Wine, unlike Windows, redirects all of HKEY_CURRENT_USER\Software for
// 32-bit programs once HKEY_CURRENT_USER\Software\Wow6432Node exists (which
// other tests' writes may have made in this prefix).
bool WineRedirectsCurrentUser() {
  // Wine's ntdll exports this function and that of Windows does not, so on Windows the answer is
  // false before any key is opened. ntdll is loaded in every process, so the module handle is
  // there to ask.
  if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return false;
  HKEY key = nullptr;
  // The 64-bit view is asked for by flag so that the probe is not itself subject to the
  // redirection it is looking for.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wow6432Node", 0, KEY_READ | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  // The key's existence is not enough: a 64-bit process is not redirected, so the answer also
  // depends on how this program runs.
  return RunsUnderWow64();
}

// The registry's own name of the key an open reached: the redirection that
// really happened, whatever the rule predicts.
TEST(RegistryViews, OpenedKeyIsNamedAsTheRegistryNamesIt) {
  const std::string name = "npzhost-opened-key-test";
  const std::string path = "Software\\" + name;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    // Creating also succeeds when the key is already there, so one left by an interrupted run does
    // not stop the test.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr))
        << HiveName(hive);
    // OpenedKeyName takes the hive and path, not this handle, so the handle can be closed first.
    RegCloseKey(key);
    const std::optional<std::string> opened = OpenedKeyName(hive, path);
    // Deleted before the assertion below, which would leave the test at once and the key behind.
    // The last check of the test also relies on the key being gone.
    RegDeleteKeyA(hive, path.c_str());
    ASSERT_TRUE(opened.has_value()) << HiveName(hive);
    // The rule of ReachedBy is the expectation except where Wine departs from it: there a current
    // user's key is expected under Wow6432Node.
    const std::string expected = hive == HKEY_CURRENT_USER && WineRedirectsCurrentUser()
                                     ? "HKEY_CURRENT_USER\\Software\\Wow6432Node\\" + name
                                     : ReachedBy(hive, path, RunsUnderWow64()).path;
    // Registry key names ignore case, and the name that comes back may be spelled differently from
    // the path asked for, so both sides are lowered.
    EXPECT_EQ(AsciiLower(expected), AsciiLower(*opened));
  }
  EXPECT_FALSE(OpenedKeyName(HKEY_CURRENT_USER, path).has_value()) << "a key that is gone";
}

// ERROR_FILE_NOT_FOUND is plain "absent", and another failure adds its number, such as error 5 for
// access denied. The reached path is added only where it differs from the path asked for, as for
// HKEY_LOCAL_MACHINE\Software under Wow64. A count of 1 adds nothing; a count of 3 adds how often
// the open was made.
TEST(OutputTrace, RegistryOpensSayFoundAbsentOrTheErrorAndTheView) {
  const struct {
    HKEY hive;
    LONG result;
    size_t count;
    const char* line;
  } cases[] = {
      {HKEY_CURRENT_USER, ERROR_SUCCESS, 1, "HKEY_CURRENT_USER\\Software\\R\\site: found [shared view]"},
      {HKEY_CURRENT_USER, ERROR_FILE_NOT_FOUND, 1,
       "HKEY_CURRENT_USER\\Software\\R\\site: absent [shared view]"},
      {HKEY_LOCAL_MACHINE, ERROR_ACCESS_DENIED, 1,
       k64Bit ? "HKEY_LOCAL_MACHINE\\Software\\R\\site: absent (error 5) [64-bit view]"
              : "HKEY_LOCAL_MACHINE\\Software\\R\\site: absent (error 5) "
                "[32-bit view: HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\R\\site]"},
      {HKEY_CURRENT_USER, ERROR_FILE_NOT_FOUND, 3,
       "HKEY_CURRENT_USER\\Software\\R\\site: absent [shared view; 3 times, once per level]"},
  };
  for (const auto& c : cases) {
    // The flag says the opens ran under Wow64. The 64-bit build still expects the 64-bit view for
    // the local machine row, which is why that row has two expected lines.
    const RegistryOpen open{c.hive, "Software\\R\\site", 0, KEY_READ, c.result};
    EXPECT_EQ(c.line, FormatRegistryOpen(open, true, c.count)) << "result " << c.result;
  }
  // An opened key the view does not predict is named; one it predicts is not repeated.
  const RegistryOpen found{HKEY_CURRENT_USER, "Software\\R\\site", 0, KEY_READ, ERROR_SUCCESS};
  EXPECT_EQ("HKEY_CURRENT_USER\\Software\\R\\site: found [shared view; opened "
            "HKEY_CURRENT_USER\\Software\\Wow6432Node\\R\\site]",
            FormatRegistryOpen(found, true, 1, "HKEY_CURRENT_USER\\Software\\Wow6432Node\\R\\site"));
  // The opened name differs from the predicted one only in case, SOFTWARE against Software, and
  // that counts as the same key.
  EXPECT_EQ("HKEY_CURRENT_USER\\Software\\R\\site: found [shared view]",
            FormatRegistryOpen(found, true, 1, "HKEY_CURRENT_USER\\SOFTWARE\\R\\site"));
}

// A key outside HKEY_LOCAL_MACHINE\Software, read without Wow64: the only
// view of 32-bit Windows, or the view a 64-bit process shares with all.
constexpr const char* kOneView = k64Bit ? "shared" : "only";

// Neither path is under Software, so no redirection applies and the reached path equals the path
// asked for. With the trace on, the JSON puts its extra keys between result and why, and keeps
// skipped_levels as an empty list when no level was skipped.
TEST(OutputTrace, TraceListsHostCallsTheNameReadTheOpensThenTheReason) {
  OperationResult result = Result(OperationKind::Ciraw, ResultKind::Refused);
  HostCall getValue{HostFunction::GetValue};
  // The variable is printed as its number, whereas a property call prints the property's name.
  getValue.variable = 15;
  HostCall hostname{HostFunction::GetProperty};
  hostname.text = "hostname";
  result.calls = {getValue, hostname};
  result.hostnameRead = result.hostname;
  result.opens = {{HKEY_CURRENT_USER, "R\\a.b", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
                  {HKEY_LOCAL_MACHINE, "R\\b", 0, KEY_READ, ERROR_SUCCESS}};
  // This text is printed as given: it says "allowed" though the result is Refused, and the
  // formatter does not compare the two.
  result.why = "allowed by HKEY_LOCAL_MACHINE\\R\\b";
  const std::vector<std::string> expected = {
      "  host NPN_GetValue(15)",
      "  host NPN_GetProperty(hostname)",
      "  host name read: \"www.example.test\" (16 bytes)",
      std::string("  registry HKEY_CURRENT_USER\\R\\a.b: absent [") + kOneView + " view]",
      std::string("  registry HKEY_LOCAL_MACHINE\\R\\b: found [") + kOneView + " view]",
      "  why: allowed by HKEY_LOCAL_MACHINE\\R\\b",
  };
  const std::vector<std::string> lines = FormatTraceLines(result);
  // Must stop the test on a mismatch, because the loop below indexes lines by the size of
  // expected.
  ASSERT_EQ(expected.size(), lines.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i;
  EXPECT_EQ("{\"operation\":\"ciraw\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
            "\"host_calls\":[\"NPN_GetValue(15)\",\"NPN_GetProperty(hostname)\"],"
            "\"hostname_read\":\"www.example.test\",\"skipped_levels\":[],"
            "\"registry\":[{\"hive\":\"HKEY_CURRENT_USER\",\"path\":\"R\\\\a.b\",\"found\":false,"
            "\"error\":2,\"view\":\"" + std::string(kOneView) + "\",\"reached\":\"HKEY_CURRENT_USER\\\\R\\\\a.b\"},"
            "{\"hive\":\"HKEY_LOCAL_MACHINE\",\"path\":\"R\\\\b\",\"found\":true,\"error\":0,"
            "\"view\":\"" + kOneView + "\",\"reached\":\"HKEY_LOCAL_MACHINE\\\\R\\\\b\"}],"
            "\"why\":\"allowed by HKEY_LOCAL_MACHINE\\\\R\\\\b\"}",
            FormatJsonLine(result, true));
}

TEST(OutputTrace, OperationWithoutHostWorkHasNoTraceLines) {
  // The result has a host name but no hostnameRead, and the trace prints a name only when it was
  // read from the host.
  const OperationResult result = Result(OperationKind::ReadTimestamp, ResultKind::Void);
  // The message is built only if the check fails, which means there is a first line for front() to
  // return.
  EXPECT_TRUE(FormatTraceLines(result).empty()) << FormatTraceLines(result).front();
}

// Levels that start before the last NUL or backslash have no entry of their
// own; the trace names each of them.
TEST(WalkReading, LevelsBeforeTheLastNulOrBackslashAreSkipped) {
  const struct {
    std::string hostname;
    std::vector<std::string> levels;  // "bytes|holds"
  } cases[] = {
      {"www.example.test", {}},
      {"", {}},
      {std::string("a\0b.example", 11), {std::string("a\0b.example|a NUL", 17)}},
      {"x.y\\z.example", {"x.y\\z.example|a backslash", "y\\z.example|a backslash"}},
      {std::string("a\\b\0.c", 6), {std::string("a\\b\0.c|a NUL and a backslash", 28)}},
      {"tail.\\", {"tail.\\|a backslash", "\\|a backslash"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> levels;
    // A skipped level is kept as an offset into the host name, so its bytes are the rest of the
    // name from there.
    for (const SkippedLevel& level : SkippedLevels(c.hostname)) {
      levels.push_back(c.hostname.substr(level.start) + "|" + level.holds);
    }
    EXPECT_EQ(c.levels, levels) << EscapeText(c.hostname);
  }
}

// A level longer than 32,640 bytes would have a key path of more than 32,767
// bytes behind the longer root: the first levels of a long name are skipped
// too, each named by where it starts, whatever else it holds.
TEST(WalkReading, LevelsTooLongForTheirKeyPathAreSkipped) {
  // The longest level that still fits: 32,640 bytes and a root of 127 make exactly 32,767. One
  // more x is too long, as the second row shows.
  const std::string longest(32640, 'x');
  const struct {
    std::string hostname;
    std::vector<std::string> levels;  // "start|holds|too long"
  } cases[] = {
      {longest, {}},
      {longest + "x", {"0||too long"}},
      {"a." + longest, {"0||too long"}},
      {"a.b." + longest + "x", {"0||too long", "2||too long", "4||too long"}},
      {std::string("a\0.", 3) + longest, {std::string("0|a NUL|too long")}},
      {std::string("\\.", 2) + longest + "x.y", {"0|a backslash|too long", "2||too long"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> levels;
    for (const SkippedLevel& level : SkippedLevels(c.hostname)) {
      // The holds pointer is null for a level skipped only for its length, and making a string
      // from a null pointer is undefined, so it is replaced by an empty text.
      levels.push_back(std::to_string(level.start) + "|" + (level.holds ? level.holds : "") + "|" +
                       (level.tooLong ? "too long" : ""));
    }
    EXPECT_EQ(c.levels, levels)
        << c.hostname.size() << " bytes: " << EscapeText(c.hostname.substr(0, 8));
  }
}

TEST(OutputTrace, TooLongLevelIsShownByItsFirstBytesAndInJsonByWhereItStarts) {
  OperationResult result = Result(OperationKind::Ciraw, ResultKind::Refused);
  // The name has 4 + 32,640 + 8 = 32,652 bytes. Its levels start at 0, 4 and 32,645; the first two
  // are too long and the last is example, the only one with an open.
  const std::string name = std::string("w\0w.", 4) + std::string(32640, 'x') + ".example";
  result.hostname = name;
  result.hostnameRead = name;
  // The short root R in this open plays no part in the lengths reported below: 32,779 is the
  // level's 32,652 bytes plus 127 for the longer allow-list root.
  result.opens = {{HKEY_CURRENT_USER, "R\\example", 0, KEY_READ, ERROR_FILE_NOT_FOUND}};
  const std::string first64 = std::string(64, 'x');
  // The host name is printed whole, but a skipped level is cut to 64 bytes counted before
  // escaping: the NUL is one of them, so w, NUL, w and the dot leave room for 60 x's.
  const std::vector<std::string> expected = {
      "  host name read: \"w\\x00w." + std::string(32640, 'x') + ".example\" (32652 bytes)",
      "  skipped level \"w\\x00w." + std::string(60, 'x') +
          "\" (the first 64 of its 32652 bytes): it holds a NUL, which no registry key name can "
          "carry, and would have a key path of 32779 bytes, more than the 32767 the registry can "
          "count (no key is that long)",
      "  skipped level \"" + first64 +
          "\" (the first 64 of its 32648 bytes): it would have a key path of 32775 bytes, more "
          "than the 32767 the registry can count (no key is that long)",
      // A 64-bit npzhost reads two registry views, and this key is one both share.
      k64Bit ? "  registry HKEY_CURRENT_USER\\R\\example: absent [shared view]"
             : "  registry HKEY_CURRENT_USER\\R\\example: absent [only view]",
  };
  const std::vector<std::string> lines = FormatTraceLines(result);
  ASSERT_EQ(expected.size(), lines.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i;
  // The ordered type keeps the keys as they were written, so the dump can be compared as text. The
  // second level holds nothing forbidden and has no "holds" key.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(FormatJsonLine(result, true));
  EXPECT_EQ("[{\"start\":0,\"bytes\":32652,\"key_path_too_long\":true,\"holds\":\"a NUL\"},"
            "{\"start\":4,\"bytes\":32648,\"key_path_too_long\":true}]",
            json["skipped_levels"].dump());
}

// Two opens are the same only if their answers match as well, so the denied open at index 4 forms
// its own group. It does not split the group around it: the open at index 5 still joins those at 0
// and 2, giving counts of 3, 2 and 1.
TEST(WalkReading, RepeatedOpensFoldIntoTheFirstInOrder) {
  const RegistryOpen cu{HKEY_CURRENT_USER, "R\\*", 0, KEY_READ, ERROR_FILE_NOT_FOUND};
  const RegistryOpen lm{HKEY_LOCAL_MACHINE, "R\\*", 0, KEY_READ, ERROR_FILE_NOT_FOUND};
  RegistryOpen denied = cu;
  denied.result = ERROR_ACCESS_DENIED;
  const WalkRecord opens = {cu, lm, cu, lm, denied, cu};
  const std::vector<GroupedOpen> grouped = GroupRepeatedOpens(opens);
  ASSERT_EQ(3u, grouped.size());
  // A group stores the index of its first open, not a copy, so it can be read only together with
  // the record it was made from.
  EXPECT_EQ(HKEY_CURRENT_USER, opens.Hive(grouped[0].first));
  EXPECT_EQ(3u, grouped[0].count);
  EXPECT_EQ(HKEY_LOCAL_MACHINE, opens.Hive(grouped[1].first));
  EXPECT_EQ(2u, grouped[1].count);
  EXPECT_EQ(ERROR_ACCESS_DENIED, opens.Result(grouped[2].first));
  EXPECT_EQ(1u, grouped[2].count);
}

// The record keeps each path as a root and a length of the host name's end;
// every open reads back as it was made, whatever its path.
TEST(WalkReading, RecordGivesBackEveryOpenAsItWasMade) {
  // The backslash inside the host name is deliberate: a path cut at its last backslash would then
  // not separate the root from the name, and the open must still read back whole.
  const std::string hostname = "a.b\\c.example";
  const std::string root = npztest::kAllowListRoot;
  // The rows cover paths that are not a root plus an end of the host name, such as root + "*", and
  // one with neither a backslash nor a root. The last row repeats the third, for the folding
  // checks.
  const std::vector<RegistryOpen> made = {
      {HKEY_CURRENT_USER, root + hostname, 0, KEY_READ, ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, root + "example", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, root + "*", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, root + "*", 0, KEY_READ, ERROR_ACCESS_DENIED},
      {HKEY_CURRENT_USER, "Software\\Other", 4, KEY_WRITE, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "example", 0, KEY_READ, ERROR_SUCCESS},  // no backslash
      {HKEY_CURRENT_USER, root, 0, KEY_READ, ERROR_SUCCESS},       // ends in one
      {HKEY_CURRENT_USER, root + "*", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
  };
  WalkRecord record;
  // The host name goes in before the opens, because their paths are kept as lengths of its end.
  record.SetHostname(hostname);
  // Options, access and result are placeholders here; SetAnswers then supplies the real ones, and
  // the loop below would fail on the fifth open, with options 4 and KEY_WRITE, if it did not.
  for (const RegistryOpen& open : made) record.Add(open.hive, open.path, 0, 0, ERROR_SUCCESS);
  record.SetAnswers(made);
  ASSERT_EQ(made.size(), record.size());
  for (size_t i = 0; i < made.size(); ++i) {
    const RegistryOpen open = record[i];
    EXPECT_EQ(made[i].hive, open.hive) << "open " << i;
    EXPECT_EQ(made[i].path, open.path) << "open " << i;
    EXPECT_EQ(made[i].options, open.options) << "open " << i;
    EXPECT_EQ(made[i].access, open.access) << "open " << i;
    EXPECT_EQ(made[i].result, open.result) << "open " << i;
    EXPECT_EQ(made[i].path.size(), record.PathLength(i)) << "open " << i;
  }
  ASSERT_TRUE(record.FirstFound().has_value());
  // Index 4 is the first open with ERROR_SUCCESS; the access-denied answer at index 3 does not
  // count as found.
  EXPECT_EQ(4u, *record.FirstFound());
  const std::vector<GroupedOpen> folded = GroupRepeatedOpens(record);
  // Eight opens make seven groups, since only those at 2 and 7 match. The open at 3 has the same
  // path but another result and stays apart.
  ASSERT_EQ(7u, folded.size());
  EXPECT_EQ(2u, folded[2].first);
  EXPECT_EQ(2u, folded[2].count) << "the two absent opens of \"*\" are one line";
  EXPECT_TRUE(record.SameOpen(2, 7));
  EXPECT_FALSE(record.SameOpen(2, 3)) << "another answer";
}

TEST(HresultNames, CommonAnswersAreNamedOthersTakeTheSystemMessage) {
  const struct {
    HRESULT result;
    const char* sentence;
  } cases[] = {
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (0x80040154): class not registered"},
      {E_NOINTERFACE, "E_NOINTERFACE (0x80004002): the object does not offer that interface"},
      {CLASS_E_NOAGGREGATION,
       "CLASS_E_NOAGGREGATION (0x80040110): the class does not support aggregation"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sentence, HresultSentence(c.result));
  // A code without a name of its own takes its hex form as the name. Its meaning comes from the
  // system and varies with language and version, so only its shape is checked.
  const HresultText other = DescribeHresult(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ("0x80070002", other.name);
  EXPECT_FALSE(other.meaning.empty());
  EXPECT_NE('\n', other.meaning.back()) << other.meaning;
}

// The registry's answers as `sites` and `doctor` print them: the code, then
// the system's words on the same line, without the message's final ".\r\n".
// The words differ between Windows versions; their shape does not.
TEST(SystemMessages, Win32ErrorsAreTheCodeAndOneLineOfTheSystemsWords) {
  for (const LONG code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED}) {
    const std::string text = Win32ErrorText(code);
    // Searching backwards from position 0 can match only at the start, so the check below is a
    // test for this prefix. The size comparison then makes sure that words follow it.
    const std::string start = "error " + std::to_string(code) + ": ";
    EXPECT_EQ(0u, text.rfind(start, 0)) << text;
    EXPECT_LT(start.size(), text.size()) << text;
    EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
    EXPECT_NE('.', text.back()) << text;
  }
  // A code the system has no message for still gives a full line. The number is printed in
  // decimal: 0x2FFFFFFF is 805306367.
  EXPECT_EQ("error 805306367: no message for this code", Win32ErrorText(0x2FFFFFFF));
}

}  // namespace
}  // namespace npzhost::cli
