#include "tools/npzhost/doctor/doctor_command.h"

#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/doctor/architecture_checks.h"
#include "tools/npzhost/doctor/browser_checks.h"
#include "tools/npzhost/doctor/browser_search.h"
#include "tools/npzhost/doctor/doctor_checks.h"
#include "tools/npzhost/operations/operations_command.h"
#include "tools/npzhost/operations/output_format.h"

namespace npzhost::doctor {

namespace {

std::vector<CheckLine> RunChecks() {
  // Only what a browser reads: the plug-in folders beside npzhost are its own.
  cli::DiscoveryPlaces places;
  std::vector<CheckLine> lines =
      CheckRegistration(cli::DiscoverPlugin(places, cli::kPluginMimeType), cli::kPluginMimeType);
  const CheckLine controlClass = CheckControlClass();
  lines.push_back(controlClass);
  // Both plug-ins and both controls, each in the view its browsers read.
  for (CheckLine& line : JudgeArchitectures(ReadArchitectures())) lines.push_back(std::move(line));
  // A class that is missing or names no loadable file cannot be created
  // either; the class line says so once.
  if (controlClass.status == CheckStatus::Ok) {
    // As a browser's user-interface thread, whose apartment the plug-in joins.
    CoInitialize(nullptr);
    lines.push_back(CheckControlCreation());
    CoUninitialize();
  }
  const std::vector<ListedSites> lists = ReadAllowLists();
  lines.push_back(JudgeAllowLists(lists, ReadUnseenAllowLists(lists)));
  const std::vector<FoundBrowser> browsers = FindBrowsers(DefaultSearchPlaces());
  if (browsers.empty()) {
    lines.push_back({"browsers", CheckStatus::Warning,
                     "none found: no Pale Moon, Basilisk, Waterfox or Firefox program (installer's "
                     "registry keys, Program Files) and no profiles.ini of theirs below %APPDATA%"});
  }
  for (const FoundBrowser& browser : browsers) {
    const std::vector<CheckLine> more = CheckBrowser(browser, cli::kMozillaPluginsKey);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

}  // namespace

std::string CheckLineText(const CheckLine& line) {
  // The profile's name comes from profiles.ini: escaped as the detail is.
  std::string subject = line.browser;
  if (!line.profile.empty()) subject += ", profile " + cli::EscapeControls(line.profile);
  // Gives "ok: Pale Moon, profile default: <check>: <detail>", or "ok: <check>: <detail>" for a
  // check tied to no browser.
  return std::string(StatusName(line.status)) + ": " + (subject.empty() ? "" : subject + ": ") +
         line.check + ": " + cli::EscapeControls(line.detail);
}

int RunDoctor(bool json, std::ostream& out) {
  bool problem = false;
  for (const CheckLine& line : RunChecks()) {
    // Warnings leave this false, so they never change the exit status.
    problem = problem || line.status == CheckStatus::Problem;
    if (json) {
      // The ordered type keeps the keys as inserted: check, browser, profile, status, detail.
      // Browser and profile are left out when empty. Nothing goes through EscapeControls here, as
      // JSON strings have their own escapes.
      nlohmann::ordered_json object = {{"check", line.check}};
      if (!line.browser.empty()) object["browser"] = line.browser;
      if (!line.profile.empty()) object["profile"] = line.profile;
      object["status"] = StatusName(line.status);
      object["detail"] = line.detail;
      out << cli::JsonLine(object) << "\n";
    } else {
      out << CheckLineText(line) << "\n";
    }
  }
  return problem ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace npzhost::doctor
