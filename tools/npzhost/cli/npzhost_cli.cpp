#include "tools/npzhost/cli/npzhost_cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

#include "tools/npzhost/common/command.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/doctor_cli.h"
#include "tools/npzhost/operations/command_line.h"
#include "tools/npzhost/page/page_cli.h"
#include "tools/npzhost/sites/sites_cli.h"

namespace npzhost {

const char kNpzhostVersion[] = "npzhost 1.0.0.1";

namespace {

// "npzhost sites add": the command and verbs the words reached, so that a
// usage error names where it happened.
std::string CommandReached(const CLI::App& app) {
  std::string command = app.get_name();
  for (const CLI::App* current = &app; !current->get_subcommands().empty();) {
    current = current->get_subcommands().back();
    command += " " + current->get_name();
  }
  return command;
}

}  // namespace

int RunNpzhost(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  CLI::App app("npzhost: a headless NPAPI page host for the plug-in serving application/zomtri.",
               "npzhost");
  app.set_version_flag("--version", kNpzhostVersion);
  app.footer(cli::OperationsHelp());

  CommandWork chosen;
  cli::AddOperationMode(app, &chosen);
  npz::sites::AddSitesCommand(app, &chosen);
  doctor::AddDoctorCommand(app, &chosen);
  page::AddPageCommand(app, &chosen);

  // CLI11 takes a word vector last word first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return cli::kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return cli::kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << kNpzhostVersion << "\n";
    return cli::kExitOk;
  } catch (const CLI::ParseError& e) {
    const std::string command = CommandReached(app);
    err << command << ": " << e.what() << " (" << command << " --help for usage)\n";
    return cli::kExitUsage;
  }
  if (!chosen) {
    err << "npzhost: nothing to do (npzhost --help for usage)\n";
    return cli::kExitUsage;
  }
  // The 64-bit npzhost hosts 64-bit plug-ins; the allow list and the
  // registrations of both plug-ins are the 32-bit npzhost's to read and write,
  // so that what it writes and where it looks never depends on which one ran.
  if (cli::HostArch() == cli::PeArch::kX64) {
    for (const char* command : {"sites", "doctor"}) {
      if (app.got_subcommand(command)) {
        err << "npzhost64 " << command << ": run it with npzhost.exe, the 32-bit npzhost, which "
            << "answers for both the 32-bit and the 64-bit plug-in\n";
        return cli::kExitUsage;
      }
    }
  }
  return chosen(out, err);
}

}  // namespace npzhost
