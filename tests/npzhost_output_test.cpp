// What npzhost prints: UTF-8 kept, control bytes and stray bytes escaped,
// one line (or one JSON object) per operation, and the trace lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tools/npzhost/operations/output_format.h"

namespace npzhost::cli {
namespace {

struct EscapeCase {
  std::string bytes;
  const char* text;  // EscapeText
  const char* json;  // JsonString
};

TEST(OutputEscaping, TextAndJsonEscapeEachKindOfByte) {
  const EscapeCase cases[] = {
      {"", "", "\"\""},
      {"plain 1.0.0.1", "plain 1.0.0.1", "\"plain 1.0.0.1\""},
      {"say \"hi\"", "say \\\"hi\\\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\\\slash", "\"back\\\\slash\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {std::string("nul\0byte", 8), "nul\\x00byte", "\"nul\\u0000byte\""},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F", "\"\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"c1 \xC2\x85", "c1 \\u0085", "\"c1 \\u0085\""},
      {"lone \xFF", "lone \\xFF", "\"lone \\ufffd\""},
      {"cut \xE2\x82", "cut \\xE2\\x82", "\"cut \\ufffd\\ufffd\""},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF", "\"overlong \\ufffd\\ufffd\""},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(c.text, EscapeText(c.bytes)) << "EscapeText of " << c.json;
    EXPECT_EQ(c.json, JsonString(c.bytes)) << "JsonString, text form " << c.text;
  }
}

TEST(OutputEscaping, UnquotedTextKeepsQuotesAndBackslashes) {
  EXPECT_EQ("HKEY\\Software\\\"x\"\\t\\x01",
            EscapeControls(std::string("HKEY\\Software\\\"x\"\t\x01")));
}

OperationResult Result(OperationKind kind, ResultKind resultKind, const std::string& text = "",
                       const std::string& argument = "") {
  OperationResult result;
  result.operation = {kind, argument};
  result.hostname = "www.example.test";
  result.kind = resultKind;
  result.text = text;
  return result;
}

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
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, FormatResultLine(c.result));
    EXPECT_EQ(c.json, FormatJsonLine(c.result, false));
  }
}

TEST(OutputTrace, RegistryOpensSayFoundAbsentOrTheError) {
  const struct {
    LONG result;
    const char* line;
  } cases[] = {
      {ERROR_SUCCESS, "HKEY_CURRENT_USER\\Root\\site: found"},
      {ERROR_FILE_NOT_FOUND, "HKEY_CURRENT_USER\\Root\\site: absent"},
      {ERROR_ACCESS_DENIED, "HKEY_CURRENT_USER\\Root\\site: absent (error 5)"},
  };
  for (const auto& c : cases) {
    const RegistryOpen open{HKEY_CURRENT_USER, "Root\\site", 0, KEY_READ, c.result};
    EXPECT_EQ(c.line, FormatRegistryOpen(open)) << "result " << c.result;
  }
}

TEST(OutputTrace, TraceListsHostCallsThenOpensThenTheReason) {
  OperationResult result = Result(OperationKind::Ciraw, ResultKind::Refused);
  HostCall getValue{HostFunction::GetValue};
  getValue.variable = 15;
  HostCall identifier{HostFunction::GetStringIdentifier};
  identifier.text = "location";
  result.calls = {getValue, identifier};
  result.opens = {{HKEY_CURRENT_USER, "R\\a.b", 0, KEY_READ, ERROR_FILE_NOT_FOUND},
                  {HKEY_LOCAL_MACHINE, "R\\b", 0, KEY_READ, ERROR_SUCCESS}};
  result.why = "allowed by HKEY_LOCAL_MACHINE\\R\\b";
  const std::vector<std::string> expected = {
      "  host NPN_GetValue(15)",
      "  host NPN_GetStringIdentifier(location)",
      "  registry HKEY_CURRENT_USER\\R\\a.b: absent",
      "  registry HKEY_LOCAL_MACHINE\\R\\b: found",
      "  why: allowed by HKEY_LOCAL_MACHINE\\R\\b",
  };
  const std::vector<std::string> lines = FormatTraceLines(result);
  ASSERT_EQ(expected.size(), lines.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i;
  EXPECT_EQ("{\"operation\":\"ciraw\",\"hostname\":\"www.example.test\",\"result\":\"refused\","
            "\"host_calls\":[\"NPN_GetValue(15)\",\"NPN_GetStringIdentifier(location)\"],"
            "\"registry\":[{\"hive\":\"HKEY_CURRENT_USER\",\"path\":\"R\\\\a.b\",\"found\":false,"
            "\"error\":2},{\"hive\":\"HKEY_LOCAL_MACHINE\",\"path\":\"R\\\\b\",\"found\":true,"
            "\"error\":0}],\"why\":\"allowed by HKEY_LOCAL_MACHINE\\\\R\\\\b\"}",
            FormatJsonLine(result, true));
}

TEST(OutputTrace, OperationWithoutHostWorkHasNoTraceLines) {
  const OperationResult result = Result(OperationKind::ReadTimestamp, ResultKind::Void);
  EXPECT_TRUE(FormatTraceLines(result).empty()) << FormatTraceLines(result).front();
}

}  // namespace
}  // namespace npzhost::cli
