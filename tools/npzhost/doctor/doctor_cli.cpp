/*
 * Adds the doctor subcommand to the command-line parser. Parsing runs no check: the callback only
 * stores a function in *chosen, and the checks run when the caller invokes it with its output
 * streams.
 */
#include "tools/npzhost/doctor/doctor_cli.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "tools/npzhost/doctor/doctor_command.h"

namespace npzhost::doctor {

void AddDoctorCommand(CLI::App& app, CommandWork* chosen) {
  CLI::App* doctor = app.add_subcommand(
      "doctor",
      "check the plug-in's registration, its companion control, the allow list and each NPAPI "
      "browser found: one line per check (ok, warning, problem); exit 1 on a problem");
  // Its own footer: the operation mode's would be inherited otherwise.
  doctor->footer(
      "Reads what a browser reads: Software\\MozillaPlugins in HKCU and HKLM, the control's\n"
      "class in the 32-bit view, both allow-list roots in both hives (a key that two of\n"
      "them reach, as on 64-bit Windows, is counted once). Then per browser found (Pale Moon,\n"
      "Basilisk, Waterfox, Firefox: its program, or its profiles.ini below %APPDATA%): its\n"
      "architecture against each registered DLL, the MozillaPlugins keys of its registry view,\n"
      "the other np*.dll files it loads from the plug-in's folder, the StringFileInfo\\040904E4\n"
      "table it reads, and per profile the preferences (prefs.js, user.js, the administrator's\n"
      "locked ones) and pluginreg.dat entries that hide or block the plug-in.\n"
      "Exit status: 0 no problem (warnings allowed), 1 a problem found, 2 bad command line.\n");
  // Shared, because the parser writes the flag and the stored function reads it, both after this
  // function has returned. The lambdas' copies keep it alive.
  auto json = std::make_shared<bool>(false);
  doctor->add_flag("--json", *json, "one JSON object per check");
  // Called only when the subcommand is given. It keeps the pointer `chosen`, whose target must
  // still exist when the command line is parsed.
  doctor->callback([json, chosen] {
    *chosen = [json](std::ostream& out, std::ostream&) { return RunDoctor(*json, out); };
  });
}

}  // namespace npzhost::doctor
