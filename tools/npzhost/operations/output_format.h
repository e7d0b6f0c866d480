// How npzhost prints what page script saw: one line per operation, or one
// JSON object per line, in UTF-8, with control bytes escaped; and, for
// traces, the allow-list walk and the host calls behind each answer.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/operations/operation.h"

namespace npzhost::cli {


// "ciraw: \"text\"", "timestamp: void", "timestamp=\"x\": accepted",
// "ciraw: refused: the site is not on the allow list".
std::string FormatResultLine(const OperationResult& result);
// The lines a trace adds under the result line, each indented by two blanks,
// handed over one at a time: a trace of a long walk is never in memory whole.
void ForEachTraceLine(const OperationResult& result,
                      const std::function<void(const std::string&)>& line);
std::vector<std::string> FormatTraceLines(const OperationResult& result);
// {"operation":"ciraw","hostname":"...","result":"string","value":"...","bytes":3}
// with the refusal, the matching entry and "why" for methods, and the
// "host_calls", "hostname_read", "skipped_levels" and "registry" members
// when `withTrace` (docs/npzhost.md lists them all), and its line feed;
// written as it is made: the opens of a long walk are never one JSON value
// in memory.
void WriteResultJson(const OperationResult& result, bool withTrace, std::ostream& out);
std::string FormatJsonLine(const OperationResult& result, bool withTrace);
// The members of that line but the walk's two arrays, "skipped_levels" and
// "registry", which a line writes item by item with these two.
nlohmann::ordered_json ResultJson(const OperationResult& result, bool withTrace);
void WriteSkippedLevels(const OperationResult& result, JsonLineWriter& line);
void WriteRegistry(const OperationResult& result, JsonLineWriter& line);

// "HKEY_CURRENT_USER\Software\...\name: found [shared view]",
// "HKEY_LOCAL_MACHINE\Software\...: absent (error 5) [32-bit view: HKEY_...\Wow6432Node\...]",
// with "; 2 times, once per level" inside the brackets for a repeated open,
// and "; opened KEY" when the key `opened` (as the registry names it) is not
// the one the view predicts.
std::string FormatRegistryOpen(const RegistryOpen& open, bool underWow64, size_t count = 1,
                               const std::string& opened = std::string());
const char* ResultKindName(ResultKind kind);
// "not_on_allow_list", "no_companion_control", "before_allow_list"; "" for none.
const char* RefusalCode(Refusal refusal);
// "the site is not on the allow list", "no companion control (class not
// registered, REGDB_E_CLASSNOTREG)", ...; "" for none.
std::string RefusalText(const OperationResult& result);

}  // namespace npzhost::cli
