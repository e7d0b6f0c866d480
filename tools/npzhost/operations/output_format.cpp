#include "tools/npzhost/operations/output_format.h"

#include <cstdio>

namespace npzhost::cli {

namespace {

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), or 0 if there is none; its code point in `cp`.
size_t Utf8Sequence(const std::string& bytes, size_t i, unsigned* cp) {
  const unsigned char lead = static_cast<unsigned char>(bytes[i]);
  size_t length;
  unsigned min;
  if (lead < 0x80) { *cp = lead; return 1; }
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; *cp = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; *cp = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; *cp = lead & 0x07; min = 0x10000; }
  else return 0;
  if (bytes.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (next & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return length;
}

std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

namespace {

std::string Escape(const std::string& bytes, bool quoted) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned cp = 0;
    const size_t length = Utf8Sequence(bytes, i, &cp);
    if (length == 0) {
      out += Hex("\\x%02X", static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (quoted && (cp == '"' || cp == '\\')) out += '\\', out += static_cast<char>(cp);
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F) out += Hex("\\x%02X", cp);
    else if (cp >= 0x80 && cp <= 0x9F) out += Hex("\\u%04X", cp);
    else out.append(bytes, i, length);
    i += length;
  }
  return out;
}

}  // namespace

std::string EscapeText(const std::string& bytes) { return Escape(bytes, true); }
std::string EscapeControls(const std::string& bytes) { return Escape(bytes, false); }

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    unsigned cp = 0;
    const size_t length = Utf8Sequence(bytes, i, &cp);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') out += '\\', out += static_cast<char>(cp);
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) out += Hex("\\u%04x", cp);
    else out.append(bytes, i, length);
    i += length;
  }
  return out + "\"";
}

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

std::string FormatResultLine(const OperationResult& result) {
  std::string line = OperationName(result.operation.kind);
  if (result.operation.kind == OperationKind::WriteTimestamp) {
    line += "\"" + EscapeText(result.operation.argument) + "\"";
  }
  line += ": ";
  switch (result.kind) {
    case ResultKind::String: return line + "\"" + EscapeText(result.text) + "\"";
    case ResultKind::Other: return line + EscapeText(result.text);
    default: return line + ResultKindName(result.kind);
  }
}

std::string FormatRegistryOpen(const RegistryOpen& open) {
  std::string line = std::string(HiveName(open.hive)) + "\\" + EscapeControls(open.path) + ": ";
  if (open.result == ERROR_SUCCESS) return line + "found";
  if (open.result == ERROR_FILE_NOT_FOUND) return line + "absent";
  return line + "absent (error " + std::to_string(open.result) + ")";
}

std::vector<std::string> FormatTraceLines(const OperationResult& result) {
  std::vector<std::string> lines;
  for (const HostCall& call : result.calls) lines.push_back("  host " + EscapeControls(Describe(call)));
  for (const RegistryOpen& open : result.opens) {
    lines.push_back("  registry " + FormatRegistryOpen(open));
  }
  if (!result.why.empty()) lines.push_back("  why: " + result.why);
  return lines;
}

std::string FormatJsonLine(const OperationResult& result, bool withTrace) {
  std::string line = "{\"operation\":" + JsonString(OperationName(result.operation.kind));
  if (result.operation.kind == OperationKind::WriteTimestamp) {
    line += ",\"argument\":" + JsonString(result.operation.argument);
  }
  line += ",\"hostname\":" + JsonString(result.hostname);
  line += ",\"result\":" + JsonString(ResultKindName(result.kind));
  if (result.kind == ResultKind::String) {
    line += ",\"value\":" + JsonString(result.text) +
            ",\"bytes\":" + std::to_string(result.text.size());
  } else if (result.kind == ResultKind::Other) {
    line += ",\"value\":" + JsonString(result.text);
  }
  if (withTrace) {
    line += ",\"host_calls\":[";
    for (size_t i = 0; i < result.calls.size(); ++i) {
      line += (i ? "," : "") + JsonString(Describe(result.calls[i]));
    }
    line += "],\"registry\":[";
    for (size_t i = 0; i < result.opens.size(); ++i) {
      const RegistryOpen& open = result.opens[i];
      line += std::string(i ? "," : "") + "{\"hive\":" + JsonString(HiveName(open.hive)) +
              ",\"path\":" + JsonString(open.path) +
              ",\"found\":" + (open.result == ERROR_SUCCESS ? "true" : "false") +
              ",\"error\":" + std::to_string(open.result) + "}";
    }
    line += "],\"why\":" + JsonString(result.why);
  }
  return line + "}";
}

}  // namespace npzhost::cli
