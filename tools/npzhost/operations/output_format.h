// How npzhost prints what page script saw: one line per operation, or one
// JSON object per line, in UTF-8, with control bytes escaped; and, for
// traces, the allow-list walk and the host calls behind each answer.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/operations/operation.h"

namespace npzhost::cli {

// Text for a double-quoted string on a plain line: valid UTF-8 is kept, '"'
// and '\' are escaped, control characters become \n, \r, \t, \xNN (C0 and
// DEL) or \u0080..\u009F (C1), and bytes that are not UTF-8 become \xNN.
std::string EscapeText(const std::string& bytes);
// The same for text that is not quoted (paths, key names): '"' and '\' stay.
std::string EscapeControls(const std::string& bytes);
// A JSON string literal, quotes included. Bytes that are not UTF-8 become
// U+FFFD, since JSON text is UTF-8; the "bytes" member keeps the true count.
std::string JsonString(const std::string& bytes);

// "ciraw: \"text\"", "timestamp: void", "timestamp=\"x\": accepted", "ciraw: refused".
std::string FormatResultLine(const OperationResult& result);
// The lines a trace adds under the result line, each indented by two blanks.
std::vector<std::string> FormatTraceLines(const OperationResult& result);
// {"operation":"ciraw","hostname":"...","result":"string","value":"...","bytes":3}
// with "host_calls", "registry" and "why" members when `withTrace`.
std::string FormatJsonLine(const OperationResult& result, bool withTrace);

// "HKEY_CURRENT_USER\Software\...\name: found", "...: absent", "...: absent (error 5)".
std::string FormatRegistryOpen(const RegistryOpen& open);
const char* ResultKindName(ResultKind kind);

}  // namespace npzhost::cli
