#include "tools/npzhost/doctor/doctor_command.h"

#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/doctor/architecture_checks.h"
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
  lines.push_back(CheckControlClass());
  // Both plug-ins and both controls, each in the view its browsers read.
  for (CheckLine& line : JudgeArchitectures(ReadArchitectures())) lines.push_back(std::move(line));
  // As a browser's user-interface thread, whose apartment the plug-in joins.
  CoInitialize(nullptr);
  lines.push_back(CheckControlCreation());
  CoUninitialize();
  lines.push_back(JudgeAllowLists(ReadAllowLists()));
  return lines;
}

}  // namespace

int RunDoctor(bool json, std::ostream& out) {
  bool problem = false;
  for (const CheckLine& line : RunChecks()) {
    problem = problem || line.status == CheckStatus::Problem;
    if (json) {
      out << cli::JsonLine({{"check", line.check},
                            {"status", StatusName(line.status)},
                            {"detail", line.detail}})
          << "\n";
    } else {
      out << StatusName(line.status) << ": " << line.check << ": "
          << cli::EscapeControls(line.detail) << "\n";
    }
  }
  return problem ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace npzhost::doctor
