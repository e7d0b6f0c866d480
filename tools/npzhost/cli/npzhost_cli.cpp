#include "tools/npzhost/cli/npzhost_cli.h"

#include <CLI/CLI.hpp>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <ostream>

#include "tools/npzhost/common/command.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/nearest_word.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/doctor_cli.h"
#include "tools/npzhost/operations/command_line.h"
#include "tools/npzhost/page/page_cli.h"
#include "tools/npzhost/sites/sites_cli.h"

namespace npzhost {

const char kNpzhostVersion[] = "1.0.0.1";
const char kOutOfMemory[] = "npzhost: out of memory; the command stopped here\n";

namespace {

// Named as the file is shipped: the 64-bit one is npzhost64.exe.
std::string ProgramName() {
  return cli::HostArch() == cli::PeArch::kX64 ? "npzhost64" : "npzhost";
}

std::string VersionLine() { return ProgramName() + " " + kNpzhostVersion; }

// The commands that read and write what both plug-ins share, which only the
// 32-bit npzhost runs.
const char* const k32BitCommands[] = {"sites", "doctor"};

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

// The deepest command the words chose: "add" for "sites add".
const CLI::App* CommandChosen(const CLI::App& app) {
  const CLI::App* current = &app;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().back();
  return current;
}

// "unknown verb 'lsit'; did you mean 'list'?" when the first word CLI11 did
// not expect, after a command that takes verbs, is one slip from a verb;
// empty otherwise.
std::string MistypedVerb(CLI::App& app) {
  CLI::App* current = &app;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().back();
  const std::vector<CLI::App*> verbs = current->get_subcommands([](CLI::App*) { return true; });
  const std::vector<std::string> unexpected = current->remaining();
  if (current == &app || verbs.empty() || unexpected.empty()) return std::string();
  std::vector<std::string> names;
  for (const CLI::App* verb : verbs) names.push_back(verb->get_name());
  const std::optional<std::string> meant = cli::NearestWord(unexpected.front(), names);
  if (!meant) return std::string();
  return "unknown verb '" + unexpected.front() + "'; did you mean '" + *meant + "'?";
}

// The first word CLI11 did not expect that looks like an option: "--urll"
// of "--urll=x"; empty when there is none.
std::string UnexpectedOption(const CLI::App& app) {
  for (const std::string& word : app.remaining(true)) {
    if (word.size() > 1 && word[0] == '-') return word.substr(0, word.find('='));
  }
  return std::string();
}

// For an option CLI11 did not expect: one of the command's written before it
// ("npzhost --url x page p.html"), which says where it goes, or a slip of
// one of the command's options, which names it; empty otherwise.
std::string MisplacedOrMistypedOption(const CLI::App& app, const std::vector<std::string>& words) {
  const std::string option = UnexpectedOption(app);
  if (option.empty()) return std::string();
  const CLI::App* chosen = CommandChosen(app);
  if (chosen != &app) {
    const std::string command = CommandReached(app).substr(app.get_name().size() + 1);
    const auto written = [&words](const std::string& word) {
      return std::find_if(words.begin(), words.end(), [&word](const std::string& w) {
               return w == word || w.rfind(word + "=", 0) == 0;
             }) - words.begin();
    };
    if (chosen->get_option_no_throw(option) != nullptr &&
        written(option) < written(chosen->get_name())) {
      return option + " before " + command + " is an option of " + command +
             "; write it after the command: npzhost " + command + " " + option;
    }
  }
  std::vector<std::string> names;
  for (const CLI::Option* known : chosen->get_options()) {
    for (const std::string& name : known->get_lnames()) names.push_back("--" + name);
  }
  const std::optional<std::string> meant = cli::NearestWord(option, names);
  if (!meant) return std::string();
  return "unknown option '" + option + "'; did you mean '" + *meant + "'?";
}

// The operation mode's options and words belong to the top level, so CLI11
// takes "npzhost --json page x.html" without a word and the command never sees
// the --json. Such a word is a usage error, one line that says where it goes;
// empty when there is none.
std::string WordBeforeCommand(const CLI::App& app) {
  const CLI::App* chosen = CommandChosen(app);
  if (chosen == &app) return std::string();
  const std::string command = CommandReached(app).substr(app.get_name().size() + 1);
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() == 0) continue;
    if (option->get_positional()) {
      return "'" + option->results().front() + "' before " + command +
             " is an operation of the operation mode, which " + command + " does not run";
    }
    const std::string name = option->get_name();
    const bool commandHasIt = chosen->get_option_no_throw(name) != nullptr;
    std::string complaint = name + " before " + command +
                            " is an option of the operation mode, not of " + command;
    if (commandHasIt) complaint += "; write it after the command: npzhost " + command + " " + name;
    return complaint;
  }
  return std::string();
}

int RunCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  CLI::App app(
      ProgramName() + ": a headless NPAPI page host for the plug-in serving application/zomtri.",
      "npzhost");
  app.set_version_flag("--version", VersionLine());
  app.footer(cli::OperationsHelp());
  // CLI11 would take a word such as /srv/sites.reg for a Windows-style option;
  // npzhost's options all start with "-". Set before the commands, which inherit it.
  app.allow_windows_style_options(false);

  CommandWork chosen;
  cli::AddOperationMode(app, &chosen);
  npz::sites::AddSitesCommand(app, &chosen);
  doctor::AddDoctorCommand(app, &chosen);
  page::AddPageCommand(app, &chosen);

  // The 64-bit npzhost's help names it and the commands it runs; its usage
  // errors keep the one name, as both programs' scripts match them.
  if (cli::HostArch() == cli::PeArch::kX64) {
    for (const char* command : k32BitCommands) app.get_subcommand(command)->group("");
  }

  // CLI11 takes a word vector last word first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    app.name(ProgramName());
    out << app.help();
    return cli::kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    app.name(ProgramName());
    out << app.help("", CLI::AppFormatMode::All);
    return cli::kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << VersionLine() << "\n";
    return cli::kExitOk;
  } catch (const CLI::ParseError& e) {
    const std::string command = CommandReached(app);
    std::string hint;
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      hint = MistypedVerb(app);
      if (hint.empty()) hint = MisplacedOrMistypedOption(app, words);
    }
    err << command << ": " << (hint.empty() ? e.what() : hint) << " (" << command
        << " --help for usage)\n";
    return cli::kExitUsage;
  }
  const std::string misplaced = WordBeforeCommand(app);
  if (!misplaced.empty()) {
    const std::string command = CommandReached(app);
    err << command << ": " << misplaced << " (" << command << " --help for usage)\n";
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
    for (const char* command : k32BitCommands) {
      if (app.got_subcommand(command)) {
        err << "npzhost64 " << command << ": run it with npzhost.exe, the 32-bit npzhost, which "
            << "answers for both the 32-bit and the 64-bit plug-in\n";
        return cli::kExitUsage;
      }
    }
  }
  return chosen(out, err);
}

}  // namespace

int RunNpzhost(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  try {
    return RunCommandLine(words, out, err);
  } catch (const std::bad_alloc&) {
    out.flush();
    err << kOutOfMemory;
  } catch (const std::exception& e) {
    // Left to the runtime, it would end the program with 3, which means "no plug-in".
    out.flush();
    err << "npzhost: internal error: " << e.what() << "\n";
  }
  return cli::kExitFailed;
}

void ExitWhenOutOfMemory() {
  std::set_new_handler([] {
    std::fflush(nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kOutOfMemory, sizeof kOutOfMemory - 1, &written,
              nullptr);
    ExitProcess(cli::kExitFailed);
  });
}

}  // namespace npzhost
