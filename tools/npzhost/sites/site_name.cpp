/*
 * Decides whether a typed word can be an allow-list entry and what to tell the user about it.
 * CheckSiteName tests the raw name with SiteNameRefusal, converts it to ASCII, tests the result
 * with EntryRefusal and lets AddWarnings comment on what was accepted. CheckNameToRemove uses only
 * the first of these tests and drops some of its refusals. The first refusal found is the one
 * reported, so the order of the tests decides the message and the suggestion.
 */
#include "tools/npzhost/sites/site_name.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "tools/npzhost/common/host_name_shape.h"
#include "tools/npzhost/sites/host_name_ascii.h"
#include "tools/npzhost/sites/ipv6_text.h"

namespace npz::sites {

namespace {

using npzhost::cli::NotAHostName;

bool IsAscii(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasBlank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are no blanks here; the conversion to ASCII judges them.
    return byte <= 0x20 || byte == 0x7F;
  });
}

bool AllDigits(const std::string& label) {
  // An empty label is no number, so "1." does not count as a partial address.
  return !label.empty() &&
         std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1", "0.1", "168.0.1": every label a number, short of a whole IPv4 address.
bool IsPartialAddress(const std::string& name) {
  size_t labels = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    if (!AllDigits(name.substr(start, dot == std::string::npos ? dot : dot - start))) return false;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return labels < 4;
}

// Needs a non-empty entry, as it reads the first and last character; the refusal tests have turned
// empty names away before.
void AddWarnings(SiteNameVerdict* verdict) {
  const std::string& entry = verdict->entry;
  const std::string quoted = "\"" + entry + "\"";
  if (entry == "*") {
    verdict->warnings.push_back("\"*\" allows every site");
  } else if (IsPartialAddress(entry)) {
    verdict->warnings.push_back(quoted + " is numeric: it allows every address ending in ." +
                                entry + " (the plug-in walks numeric addresses like names)");
  } else if (entry.find('.') == std::string::npos && entry[0] != '[') {
    // A bracketed IPv6 address has no dot either but is kept out of this branch, because it has no
    // hosts below it.
    verdict->warnings.push_back(quoted + " is a single label: it allows every host ending in ." +
                                entry);
  }
  if (entry != "*" && entry.find('*') != std::string::npos) {
    verdict->notes.push_back("only \"*\" is a wildcard; this entry allows a host named exactly " +
                             entry);
  }
  if (entry.back() == '.') {
    verdict->notes.push_back(quoted + " ends in a dot: it allows only host names written with "
                             "that final dot, and a host name without it is not allowed by it");
  }
}

// '*' is let through, so "*.example" is accepted as a literal name and gets a note from
// AddWarnings.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '*';
}

// "[2001:db8::1]": the form location.hostname gives an IPv6 address in,
// for a name in brackets that holds one (the registry's names ignore case).
std::optional<std::string> BracketedIpv6(const std::string& name) {
  // The size test keeps front() and back() off an empty string and the subtraction below from
  // wrapping.
  if (name.size() < 2 || name.front() != '[' || name.back() != ']') return std::nullopt;
  const std::optional<std::string> address = CanonicalIpv6(name.substr(1, name.size() - 2));
  if (!address) return std::nullopt;
  return "[" + *address + "]";
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// True when a label between two dots, or before the first, is empty; one
// final dot is a name of its own (kept, with a note).
bool HasEmptyLabel(const std::string& name) {
  // One final dot is cut off before the tests: "shop.example." passes, "a.." still ends in a dot
  // and fails, and "." alone is left whole and fails.
  const std::string body =
      name.size() > 1 && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
  return body.empty() || body.front() == '.' || body.back() == '.' ||
         body.find("..") != std::string::npos;
}

// The registry's longest key name.
constexpr size_t kLongestKeyName = 255;

NotAHostName TooLongForAKey() {
  return {"longer than " + std::to_string(kLongestKeyName) +
              " characters, the longest key name the registry takes",
          ""};
}

// "shop%2Eexample" -> "shop.example"; bytes that are no %XX stay.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text. Decoding is done once: "%2541" becomes "%41",
    // not "A".
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Declared ahead because SuggestionFrom and EntryRefusal call each other.
std::optional<NotAHostName> EntryRefusal(const std::string& entry);

// The host name a refused word holds, when it holds one that is no refusal itself.
std::string SuggestionFrom(const std::string& candidate, const std::string& entry) {
  // The recursion ends because each candidate that differs from its entry is shorter: brackets
  // were removed, or three characters became one. A candidate that would be refused itself, such
  // as "%41", is not suggested.
  return candidate != entry && !candidate.empty() && !EntryRefusal(candidate) ? candidate
                                                                             : std::string();
}

// What the plug-in could never match, in the form it would be written.
std::optional<NotAHostName> EntryRefusal(const std::string& entry) {
  if (entry == "*") return std::nullopt;
  // Has to come before the bracket and character tests, which would refuse the brackets and colons
  // of a valid address.
  if (const std::optional<std::string> address = BracketedIpv6(entry)) {
    // Case may differ because key names ignore it: "[2001:DB8::1]" is accepted, while
    // "[2001:0db8::1]" is refused with "[2001:db8::1]" as the suggestion.
    if (SameIgnoringCase(*address, entry)) return std::nullopt;
    return NotAHostName{"a page's host name gives this IPv6 address as " + *address +
                            " (no leading zeros, the longest run of zero pieces as \"::\", "
                            "no dotted IPv4 part)",
                        *address};
  }
  if (entry.find_first_of("[]") != std::string::npos) {
    // "[shop.example]" is refused, and the word without its brackets becomes the suggestion.
    std::string inside = entry;
    inside.erase(std::remove_if(inside.begin(), inside.end(),
                                [](char c) { return c == '[' || c == ']'; }),
                 inside.end());
    return NotAHostName{"a host name has no '[' or ']' but around a whole IPv6 address ([::1])",
                        SuggestionFrom(inside, entry)};
  }
  if (entry.find('%') != std::string::npos) {
    return NotAHostName{
        "a host name has no '%': the page's host name is never percent-encoded "
        "and carries no IPv6 zone",
        SuggestionFrom(PercentDecoded(entry), entry)};
  }
  const auto other =
      std::find_if(entry.begin(), entry.end(), [](char c) { return !IsHostCharacter(c); });
  if (other != entry.end()) {
    return NotAHostName{
        std::string("a host name has only letters, digits, '-', '_' and dots, not '") + *other +
            "'",
        ""};
  }
  if (HasEmptyLabel(entry)) {
    return NotAHostName{"not a host name: it has an empty label (nothing before a dot, or "
                        "between two)", ""};
  }
  if (entry.size() > kLongestKeyName) return TooLongForAKey();
  return std::nullopt;
}

// Tests the name as typed, before any conversion. Both public functions start with it, so a rule
// added here also reaches names to be removed.
std::optional<NotAHostName> SiteNameRefusal(const std::string& name) {
  if (name.empty()) return NotAHostName{"the site name is empty", ""};
  if (name.find('\0') != std::string::npos) {
    return NotAHostName{"a site name cannot contain a NUL character", ""};
  }
  if (name.find('\\') != std::string::npos) {
    return NotAHostName{"a site name cannot contain a backslash", ""};
  }
  if (auto shaped = npzhost::cli::UrlShapedName(name)) return shaped;
  if (HasBlank(name)) return NotAHostName{"a host name has no spaces or control characters", ""};
  // Only names with bytes outside ASCII are converted; an empty result means that the conversion
  // failed.
  if (!IsAscii(name) && AsciiHostName(name).empty()) {
    return NotAHostName{"not a valid international host name (or not UTF-8)", ""};
  }
  return std::nullopt;
}

}  // namespace

SiteNameVerdict CheckSiteName(const std::string& name) {
  SiteNameVerdict verdict;
  std::optional<NotAHostName> refusal = SiteNameRefusal(name);
  // A refused name is kept as typed, since it may have no ASCII form.
  const std::string entry = refusal || IsAscii(name) ? name : AsciiHostName(name);
  if (!refusal) refusal = EntryRefusal(entry);
  if (refusal) {
    verdict.refusal = refusal->problem;
    verdict.suggestion = refusal->suggestion;
    return verdict;
  }
  verdict.entry = entry;
  // The two differ only after a conversion, because an ASCII name is taken over unchanged.
  if (entry != name) {
    verdict.notes.push_back("\"" + name + "\" is written as \"" + verdict.entry +
                            "\", the ASCII form in which browsers give it to the page");
  }
  AddWarnings(&verdict);
  return verdict;
}

SiteNameVerdict CheckNameToRemove(const std::string& name) {
  SiteNameVerdict verdict;
  std::optional<NotAHostName> refusal = SiteNameRefusal(name);
  // Names no host name can equal stay removable: another tool may have written them.
  if (refusal && refusal->suggestion.empty() &&
      name.find_first_of(std::string("\0\\", 2)) == std::string::npos && !name.empty()) {
    // Dropped only without a suggestion: "a b" becomes removable, while a URL with a host name in
    // it stays refused. The explicit length 2 in the search set above keeps the NUL in it, where a
    // plain C string would end.
    refusal.reset();
  }
  // A name without an ASCII form is looked up by its own bytes instead of being turned into an
  // empty string.
  const std::string entry =
      refusal || IsAscii(name) || AsciiHostName(name).empty() ? name : AsciiHostName(name);
  // EntryRefusal, which applies this limit for CheckSiteName, is not called on this path, so the
  // length is tested here.
  if (!refusal && entry.size() > kLongestKeyName) refusal = TooLongForAKey();
  if (refusal) {
    verdict.refusal = refusal->problem;
    verdict.suggestion = refusal->suggestion;
    return verdict;
  }
  verdict.entry = entry;
  return verdict;
}

}  // namespace npz::sites
