/*
 * Formats what the sites verbs print, as plain text or as one JSON object per line. SitesReport
 * picks the form and the stream for each kind of message, and its JSON forms all pass through Line
 * and then WriteJsonLine. Plain text has control characters escaped first, while JSON members are
 * passed on as they are.
 */
#include "tools/npzhost/sites/sites_output.h"

#include <ostream>

#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/sites/location_rules.h"

namespace npz::sites {

nlohmann::ordered_json PlaceJson(const AllowListLocation& location) {
  const npzhost::cli::ReachedKey reached = npzhost::cli::ReachedBy(
      HiveOf(location), RootKeyPath(location), npzhost::cli::RunsUnderWow64());
  return {{"hive", location.machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"},
          {"root", location.wow64 ? "wow64" : "first"},
          {"view", ViewName(reached.view)},
          {"key", DisplayPlace(location)}};
}

std::string Escaped(const std::string& text) { return npzhost::cli::EscapeControls(text); }

void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& object) {
  out << npzhost::cli::JsonLine(object) << "\n";
}

void SitesReport::Refusal(const std::string& what, const std::string& why,
                          const nlohmann::ordered_json& members) {
  if (!json_) {
    err_ << "npzhost sites " << verb_ << ": refused " << Escaped(what) << ": " << Escaped(why)
         << "\n";
    return;
  }
  // A copy, so that "result" and "why" follow the caller's members. `what` is not used in JSON,
  // just as `members` is not used in text.
  nlohmann::ordered_json line = members;
  line["result"] = "refused";
  line["why"] = why;
  Line(line);
}

void SitesReport::Note(const std::string& text) {
  if (json_) Line({{"note", text}});
  else out_ << "note: " << Escaped(text) << "\n";
}

void SitesReport::Warning(const std::string& text, bool aboutTheMachine) {
  // `aboutTheMachine` matters only in text; a JSON warning goes to stdout either way.
  if (json_) Line({{"warning", text}});
  else (aboutTheMachine ? err_ : out_) << "warning: " << Escaped(text) << "\n";
}

void SitesReport::Failure(const std::string& text) {
  if (json_) Line({{"result", "failed"}, {"error", text}});
  else err_ << "npzhost sites " << verb_ << ": " << Escaped(text) << "\n";
}

void SitesReport::Line(const nlohmann::ordered_json& members) {
  nlohmann::ordered_json line = {{"verb", verb_}};
  // Copying one by one keeps "verb" first and the rest in the caller's order. A member itself
  // called "verb" would replace the value but not move it.
  for (const auto& member : members.items()) line[member.key()] = member.value();
  WriteJsonLine(out_, line);
}

}  // namespace npz::sites
