/*
 * Renders an OperationResult for people, as a result line and indented trace lines, and for
 * programs, as one JSON object. ResultJsonHead builds the members that both JSON paths share.
 * ResultJson returns them with the reason as an object in memory, while WriteResultJson sends them
 * to a stream and, with a trace, puts the skipped levels and registry opens between them and the
 * reason. FormatJsonLine is the streamed form caught in a string.
 */
#include "tools/npzhost/operations/output_format.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/operations/walk_reading.h"

namespace npzhost::cli {

// These words are the JSON "result" values and also end the text line of a void or accepted
// result, so changing one changes both outputs.
const char* ResultKindName(ResultKind kind) {
  switch (kind) {
    case ResultKind::String: return "string";
    case ResultKind::Void: return "void";
    case ResultKind::Accepted: return "accepted";
    case ResultKind::Refused: return "refused";
    case ResultKind::Other: return "other";
  }
  return "?";
}

// The fixed code for programs; RefusalText has the wording for people. A new Refusal needs a case
// in both.
const char* RefusalCode(Refusal refusal) {
  switch (refusal) {
    case Refusal::None: return "";
    case Refusal::NotOnAllowList: return "not_on_allow_list";
    case Refusal::NoCompanionControl: return "no_companion_control";
    case Refusal::BeforeAllowList: return "before_allow_list";
  }
  return "?";
}

std::string RefusalText(const OperationResult& result) {
  switch (result.refusal) {
    case Refusal::None: return "";
    case Refusal::NotOnAllowList: return "the site is not on the allow list";
    case Refusal::NoCompanionControl: {
      // E_FAIL stands in when no answer was recorded, so an empty optional is not dereferenced.
      const HresultText hresult = DescribeHresult(result.controlResult.value_or(E_FAIL));
      return "no companion control (" + hresult.meaning + ", " + hresult.name + ")";
    }
    case Refusal::BeforeAllowList: return "before reading the allow list (out of memory)";
  }
  return "";
}

// A refusal with a known reason reads "ciraw: refused: the site is not on the allow list"; without
// one the line stops at "refused". Text from the page or the plug-in is escaped, so a line feed in
// it cannot break the one-line form.
std::string FormatResultLine(const OperationResult& result) {
  std::string line = OperationName(result.operation.kind);
  if (result.operation.kind == OperationKind::WriteTimestamp) {
    line += "\"" + EscapeText(result.operation.argument) + "\"";
  }
  line += ": ";
  switch (result.kind) {
    case ResultKind::String: return line + "\"" + EscapeText(result.text) + "\"";
    case ResultKind::Other: return line + EscapeText(result.text);
    case ResultKind::Refused:
      if (result.refusal != Refusal::None) return line + "refused: " + RefusalText(result);
      return line + "refused";
    default: return line + ResultKindName(result.kind);
  }
}

// The shape is HIVE\path: state [view; opened KEY; N times, once per level], where the last two
// parts appear only when they add something. An error other than "file not found" is shown with
// its number, so code 5 gives "absent (error 5)".
std::string FormatRegistryOpen(const RegistryOpen& open, bool underWow64, size_t count,
                               const std::string& opened) {
  std::string line = std::string(HiveName(open.hive)) + "\\" + EscapeControls(open.path) + ": ";
  if (open.result == ERROR_SUCCESS) line += "found";
  else if (open.result == ERROR_FILE_NOT_FOUND) line += "absent";
  else line += "absent (error " + std::to_string(open.result) + ")";
  line += " [" + EscapeControls(DescribeView(open.hive, open.path, underWow64));
  // The registry ignores case in key names, so the opened key is worth showing only if it differs
  // from the expected path in more than case.
  if (!opened.empty() &&
      AsciiLower(opened) != AsciiLower(ReachedBy(open.hive, open.path, underWow64).path)) {
    line += "; opened " + EscapeControls(opened);
  }
  if (count > 1) line += "; " + std::to_string(count) + " times, once per level";
  return line + "]";
}

// Hands over one line at a time in a fixed order: host calls, the name read, skipped levels,
// registry opens, the reason. An empty name that was read prints as "" with 0 bytes, which is not
// the same as no name read.
void ForEachTraceLine(const OperationResult& result,
                      const std::function<void(const std::string&)>& line) {
  for (const HostCall& call : result.calls) line("  host " + EscapeControls(Describe(call)));
  if (result.hostnameRead) {
    line("  host name read: \"" + EscapeText(*result.hostnameRead) + "\" (" +
         std::to_string(result.hostnameRead->size()) + " bytes)");
  } else if (AsksForHostname(result.calls)) {
    line("  host name read: none (the page answered no string)");
  }
  // SkippedOf applies the same condition for the JSON; the two must agree, or text and JSON would
  // list different levels.
  if (!result.opens.empty() && result.hostnameRead) {
    const std::string& name = *result.hostnameRead;
    for (const SkippedLevel& level : SkippedLevels(name)) {
      line("  skipped level \"" + EscapeText(ShownLevel(name, level)) + "\"" +
           ShownPart(name, level) + ": it " + SkipReason(name, level));
    }
  }
  // The opened key belongs to the open that succeeded, so a group that failed gets an empty string
  // and no "opened" part.
  for (const GroupedOpen& group : GroupRepeatedOpens(result.opens)) {
    const bool found = result.opens.Result(group.first) == ERROR_SUCCESS;
    line("  registry " + FormatRegistryOpen(result.opens[group.first], result.underWow64,
                                            group.count, found ? result.openedKey : std::string()));
  }
  // Opens beyond the record's limit are known only by their number, so without this line the walk
  // would look complete.
  if (const size_t more = result.opens.Uncounted()) {
    line("  registry … " + std::to_string(more) + " more opens, not kept (a record keeps the first " +
         std::to_string(WalkRecord::kMostOpens) + ")");
  }
  if (!result.why.empty()) line("  why: " + result.why);
}

// Collects the whole trace in memory; a caller that only prints can use ForEachTraceLine directly.
std::vector<std::string> FormatTraceLines(const OperationResult& result) {
  std::vector<std::string> lines;
  ForEachTraceLine(result, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

namespace {

// Every member but "skipped_levels", "registry" and "why", which come last.
nlohmann::ordered_json ResultJsonHead(const OperationResult& result, bool withTrace) {
  // An ordered object keeps the order of insertion, so the order of the assignments below is the
  // order of the printed members.
  nlohmann::ordered_json line;
  line["operation"] = OperationName(result.operation.kind);
  if (result.operation.kind == OperationKind::WriteTimestamp) {
    line["argument"] = result.operation.argument;
  }
  line["hostname"] = result.hostname;
  line["result"] = ResultKindName(result.kind);
  if (result.kind == ResultKind::String) {
    line["value"] = result.text;
    // Counts the raw bytes before JSON escaping: a lone line feed counts as 1 although it is
    // written as two characters.
    line["bytes"] = result.text.size();
  } else if (result.kind == ResultKind::Other) {
    line["value"] = result.text;
  }
  if (result.refusal != Refusal::None) line["refusal"] = RefusalCode(result.refusal);
  if (result.controlResult) {
    const HresultText hresult = DescribeHresult(*result.controlResult);
    line["hresult"] = hresult.value;
    line["hresult_name"] = hresult.name;
  }
  if (const auto entry = MatchedEntryOf(result.opens, result.underWow64)) {
    line["entry"] = {{"hive", HiveName(entry->hive)},
                     {"root", entry->root},
                     {"view", ViewName(entry->reached.view)},
                     {"name", entry->name},
                     {"reached", entry->reached.path}};
    if (!result.openedKey.empty()) line["entry"]["opened"] = result.openedKey;
  }
  if (withTrace) {
    nlohmann::ordered_json calls = nlohmann::ordered_json::array();
    for (const HostCall& call : result.calls) calls.push_back(Describe(call));
    line["host_calls"] = calls;
    // This is what the plug-in was handed, while "hostname" is the page's own; the member is left
    // out when no string was handed over.
    if (result.hostnameRead) line["hostname_read"] = *result.hostnameRead;
  }
  return line;
}

// The levels of the name read that have no entry of their own, when it was walked.
std::vector<SkippedLevel> SkippedOf(const OperationResult& result) {
  // Without opens the name was not walked, and without a name there are no levels to work out;
  // both give an empty list.
  if (result.opens.empty() || !result.hostnameRead) return {};
  return SkippedLevels(*result.hostnameRead);
}

// A level too long for its key path is named by where it starts in the name
// read and its length: written whole, the levels of a long name would take
// the square of its length.
nlohmann::ordered_json SkippedJson(const OperationResult& result, const SkippedLevel& level) {
  // Needs hostnameRead to be set, which holds for the levels SkippedOf returns.
  const std::string& name = *result.hostnameRead;
  nlohmann::ordered_json json;
  if (level.tooLong) {
    // A level runs from its start to the end of the name: in a name of 300 bytes, a level starting
    // at 40 is written as start 40, bytes 260.
    json["start"] = level.start;
    json["bytes"] = name.size() - level.start;
    json["key_path_too_long"] = true;
  } else {
    json["level"] = name.substr(level.start);
  }
  if (level.holds) json["holds"] = level.holds;
  return json;
}

// "path" is the key the plug-in asked for and "reached" the one that ReachedBy works out for it;
// "error" keeps the raw code, 0 for a key found.
nlohmann::ordered_json OpenJson(const RegistryOpen& open, bool underWow64) {
  const ReachedKey reached = ReachedBy(open.hive, open.path, underWow64);
  return {{"hive", HiveName(open.hive)},
          {"path", open.path},
          {"found", open.result == ERROR_SUCCESS},
          {"error", open.result},
          {"view", ViewName(reached.view)},
          {"reached", reached.path}};
}

}  // namespace

// Leaves out "skipped_levels" and "registry" even with a trace; only the streamed form has them.
nlohmann::ordered_json ResultJson(const OperationResult& result, bool withTrace) {
  nlohmann::ordered_json line = ResultJsonHead(result, withTrace);
  if (withTrace || !result.why.empty()) line["why"] = result.why;
  return line;
}

// The callback refers to the local list, so the writer must be done with it when Array returns.
void WriteSkippedLevels(const OperationResult& result, JsonLineWriter& line) {
  const std::vector<SkippedLevel> skipped = SkippedOf(result);
  line.Array("skipped_levels", skipped.size(),
             [&](size_t i) { return SkippedJson(result, skipped[i]); });
}

void WriteRegistry(const OperationResult& result, JsonLineWriter& line) {
  line.Array("registry", result.opens.size(),
             [&result](size_t i) { return OpenJson(result.opens[i], result.underWow64); });
}

// The calls follow the order of the members in the line, and End must come last to finish it. With
// a trace "why" is written even when empty, as in ResultJson.
void WriteResultJson(const OperationResult& result, bool withTrace, std::ostream& out) {
  JsonLineWriter line(out);
  line.Members(ResultJsonHead(result, withTrace));
  if (withTrace) {
    WriteSkippedLevels(result, line);
    WriteRegistry(result, line);
  }
  if (withTrace || !result.why.empty()) line.Member("why", result.why);
  line.End();
}

std::string FormatJsonLine(const OperationResult& result, bool withTrace) {
  std::ostringstream line;
  WriteResultJson(result, withTrace, line);
  std::string text = line.str();
  // Takes off the line end, which has to be exactly one character for the object to stay whole.
  text.pop_back();
  return text;
}

}  // namespace npzhost::cli
