// What the sites verbs share in their output.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

// hive, root, the view the plug-in's open reaches ("shared", "32-bit",
// "only") and key of a place, for JSON.
nlohmann::ordered_json PlaceJson(const AllowListLocation& location);

// Text from the registry or the command line for a plain output line: its
// control characters escaped, so that a key name can neither forge a line
// nor hide one.
std::string Escaped(const std::string& text);

// One JSON object on one line, members in the order given.
void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& object);

// Where one verb's refusals, notes, warnings and failures go. In text a
// refusal or failure is one line on stderr ("npzhost sites VERB: refused WHAT:
// WHY"), a note or warning one line on stdout ("note: ..."), or on stderr for
// a warning about the machine rather than the result. With --json each is a
// JSON line on stdout, like the results, with "verb" first:
//   {"verb":...,<members>,"result":"refused","why":...}
//   {"verb":...,"note":...}  {"verb":...,"warning":...}
//   {"verb":...,"result":"failed","error":...}
class SitesReport {
 public:
  SitesReport(const std::string& verb, bool json, std::ostream& out, std::ostream& err)
      : verb_(verb), json_(json), out_(out), err_(err) {}

  bool Json() const { return json_; }
  const std::string& Verb() const { return verb_; }
  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

  // `what` names the refused thing in text ("\"a..b\"", "C:\\x.reg line 3:
  // \"a..b\""); `members` name it in JSON ({"name": "a..b"}).
  void Refusal(const std::string& what, const std::string& why,
               const nlohmann::ordered_json& members = nlohmann::ordered_json::object());
  void Note(const std::string& text);
  void Warning(const std::string& text, bool aboutTheMachine = false);
  void Failure(const std::string& text);
  // A result line of the verb's own (JSON only).
  void Line(const nlohmann::ordered_json& members);

 private:
  std::string verb_;
  bool json_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace npz::sites
