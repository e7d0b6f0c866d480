#include "tools/npzhost/doctor/pref_files.h"

#include <cctype>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"

namespace npzhost::doctor {

namespace {

// The text with comments blanked out, strings kept as they are.
std::string WithoutComments(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '"' || c == '\'') {
      for (++i; i < out.size() && out[i] != c; ++i) {
        if (out[i] == '\\') ++i;
      }
    } else if (c == '#' || (c == '/' && i + 1 < out.size() && out[i + 1] == '/')) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const size_t end = out.find("*/", i + 2);
      // A block comment that is never closed reaches to the end of the text.
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
      // The outer loop advances i again; without this step back it would miss the character after
      // the comment, which may open a string.
      --i;
    }
  }
  return out;
}

void SkipSpace(const std::string& text, size_t* at) {
  while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at]))) ++*at;
}

// A quoted string at *at, its escapes resolved; false when there is none.
bool ReadString(const std::string& text, size_t* at, std::string* value) {
  if (*at >= text.size() || (text[*at] != '"' && text[*at] != '\'')) return false;
  const char quote = text[(*at)++];
  value->clear();
  for (; *at < text.size() && text[*at] != quote; ++*at) {
    if (text[*at] == '\\' && *at + 1 < text.size()) ++*at;
    *value += text[*at];
  }
  if (*at >= text.size()) return false;
  ++*at;
  return true;
}

// true, false or a number at *at.
bool ReadLiteral(const std::string& text, size_t* at, std::string* value) {
  const size_t start = *at;
  while (*at < text.size() && (std::isalnum(static_cast<unsigned char>(text[*at])) ||
                               text[*at] == '-' || text[*at] == '+')) {
    ++*at;
  }
  *value = text.substr(start, *at - start);
  if (*value == "true" || *value == "false") return true;
  // A sign needs at least one digit after it: "-5" passes, "-" and an empty word do not. Indexing
  // an empty string at 0 yields a NUL, so the empty word is handled here too.
  const size_t digits = (*value)[0] == '-' || (*value)[0] == '+' ? 1 : 0;
  if (value->size() <= digits) return false;
  for (size_t i = digits; i < value->size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>((*value)[i]))) return false;
  }
  return true;
}

// When the word is none of the calls, *level stays unset, so callers must test the result before
// they use it.
bool LevelOf(const std::string& function, PrefFileKind kind, PrefLevel* level) {
  if (function == "lockPref") {
    *level = PrefLevel::Locked;
  } else if (function == "user_pref") {
    *level = PrefLevel::User;
  } else if (function == "defaultPref") {
    *level = PrefLevel::Default;
  } else if (function == "pref" || function == "sticky_pref") {
    *level = kind == PrefFileKind::AdminConfig ? PrefLevel::User : PrefLevel::Default;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::vector<PrefCall> ParsePrefCalls(const std::string& original, PrefFileKind kind,
                                     const std::string& file) {
  const std::string text = WithoutComments(original);
  std::vector<PrefCall> calls;
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\'') {
      std::string skipped;
      // Strings outside a call are skipped so that a call quoted inside one is not counted. One
      // without an end has used up the text, so there is nothing more to find.
      if (!ReadString(text, &at, &skipped)) break;
      continue;
    }
    if (!std::isalpha(c) && c != '_') {
      ++at;
      continue;
    }
    const size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) {
      ++at;
    }
    const std::string function = text.substr(start, at - start);
    // A member (x.pref) is not the call.
    PrefLevel level;
    if ((start > 0 && text[start - 1] == '.') || !LevelOf(function, kind, &level)) continue;
    // The call is read with a cursor of its own. If it turns out not to be understood, scanning
    // resumes right after the function's name.
    size_t cursor = at;
    SkipSpace(text, &cursor);
    if (cursor >= text.size() || text[cursor] != '(') continue;
    ++cursor;
    SkipSpace(text, &cursor);
    PrefCall call{std::string(), std::string(), level, file};
    if (!ReadString(text, &cursor, &call.name)) continue;
    SkipSpace(text, &cursor);
    if (cursor >= text.size() || text[cursor] != ',') continue;
    ++cursor;
    SkipSpace(text, &cursor);
    if (!ReadString(text, &cursor, &call.value) && !ReadLiteral(text, &cursor, &call.value)) continue;
    SkipSpace(text, &cursor);
    // This turns away computed values: in pref("a", 1 + 2) the literal 1 is read, but the + after
    // it is neither a closing parenthesis nor a comma.
    if (cursor >= text.size() || (text[cursor] != ')' && text[cursor] != ',')) continue;
    calls.push_back(call);
    at = cursor;
  }
  return calls;
}

PrefValue Resolve(const std::vector<PrefCall>& calls, const std::string& name) {
  PrefValue found;
  for (const PrefCall& call : calls) {
    if (call.name != name) continue;
    // Relies on the enumerators rising from Default to Locked. An equal level passes, so the later
    // call replaces the earlier one: user 0, default 1, user 2 resolves to 2.
    if (found.set && found.level > call.level) continue;
    found = {true, call.value, call.level, call.file};
  }
  return found;
}

std::vector<PrefCall> ReadProfilePrefs(const std::wstring& profileFolder, std::vector<std::string>* read) {
  std::vector<PrefCall> calls;
  for (const wchar_t* name : {L"prefs.js", L"user.js"}) {
    std::string text;
    const std::wstring path = profileFolder + L"\\" + name;
    if (cli::ReadWholeFile(path, &text) != ERROR_SUCCESS) continue;
    const std::vector<PrefCall> more = ParsePrefCalls(text, PrefFileKind::UserPrefs, cli::Utf8(path));
    calls.insert(calls.end(), more.begin(), more.end());
    read->push_back(cli::Utf8(path));
  }
  return calls;
}

}  // namespace npzhost::doctor
