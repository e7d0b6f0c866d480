/*
 * Turns npzhost's top-level options and operation words into a PageOptions and the work to do with
 * it. AddOperationMode hangs a callback on the app; once parsing is over it checks the words and
 * leaves either a usage complaint or the run in *chosen, which is executed later.
 * ParseOperationMode goes through the same registration and checks with an app of its own and only
 * hands back the options. Both share one OperationWords, which CLI11 fills by reference and which
 * therefore has to outlive the parse.
 */
#include "tools/npzhost/operations/command_line.h"

#include <windows.h>

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "tools/npzhost/common/allow_list_location.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/host_name_shape.h"
#include "tools/npzhost/common/nearest_word.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::cli {

std::string OperationsHelp() {
  return "Operations (run in order, one line each, as page script would):\n"
         "  ciraw, ciraw2, getHardVersion   call the method\n"
         "  timestamp                       read the property\n"
         "  timestamp=TEXT                  write the property\n"
         "  call                            call the object itself as a function\n"
         "Exit status: 0 every operation ran (refusals included), 1 a command failed\n"
         "(sites: the registry refused; doctor: a problem found), 2 bad command line,\n"
         "3 no plug-in for the type, 4 not a loadable plug-in file, 5 the plug-in refused,\n"
         "6 an operation was refused (only with --fail-on-refusal).\n" +
         std::string(kWhereEntriesMustBeWritten);
}

namespace {

const char kOperations[] = "ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call";
// What a mistyped word is matched against, with the commands beside the mode.
const char* const kOperationWords[] = {"ciraw", "ciraw2", "getHardVersion", "timestamp", "call"};

// CLI11 keeps references to these fields and writes to them while parsing, so the object must stay
// at one address until the parse is over.
struct OperationWords {
  PageOptions options;
  std::vector<std::string> words;
  // Owned by the app. Its count tells a --hostname given with an empty name from one not given at
  // all, which the string alone cannot.
  CLI::Option* hostname = nullptr;
};

// A missing path answers INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit too,
// so that value has to be ruled out first.
bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file's bytes as they are: a NUL or a final line feed is part of the name.
bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error) {
  // Sharing for reading only makes the open fail while another program holds the file open for
  // writing.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "--hostname-file: cannot open '" + path + "' (error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  bytes->clear();
  char buffer[4096];
  DWORD read = 0;
  BOOL ok;
  // The end of the file is a successful read of 0 bytes, a failure is a false answer. A file of
  // 5000 bytes takes three reads: 4096, 904 and 0.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr)) && read > 0) {
    bytes->append(buffer, read);
  }
  // The error is taken before CloseHandle, which could replace it. The bytes read up to the
  // failure stay in the buffer.
  if (!ok) *error = "--hostname-file: cannot read '" + path + "' (error " +
                    std::to_string(GetLastError()) + ")";
  CloseHandle(file);
  return ok;
}

// One word stands alone, two give "a and b", three give "a, b and c"; no words give an empty text.
std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// A word that is no operation. The first word, with no host name given, was
// meant as a command as often as an operation: the operations and the
// commands are one namespace to say what it might have been.
std::string UnknownWord(const std::string& word, bool commandPlace,
                        const std::vector<std::string>& commands) {
  std::vector<std::string> known(std::begin(kOperationWords), std::end(kOperationWords));
  known.insert(known.end(), commands.begin(), commands.end());
  const std::optional<std::string> meant = NearestWord(word, known);
  std::string text = std::string(commandPlace ? "unknown command '" : "unknown operation '") +
                     word + "'";
  if (meant) return text + "; did you mean '" + *meant + "'?";
  if (commandPlace) {
    return text + "; commands are " + Listed(commands) + ", and operations (after --hostname " +
           "NAME) " + kOperations;
  }
  return text + "; operations are " + kOperations;
}

}  // namespace

// The order of the checks decides which complaint is given when several apply. The operations are
// appended only after the other checks have passed, so those complaints leave options->operations
// as it was.
bool CheckOperationWords(const std::vector<std::string>& words, bool hostnameGiven,
                         PageOptions* options, std::string* error,
                         const std::vector<std::string>& commands) {
  // A word that is no operation first: a mistyped command is not a missing host name.
  for (size_t i = 0; i < words.size(); ++i) {
    Operation operation;
    if (ParseOperation(words[i], &operation)) continue;
    // Only the first word can have been a command, and only without a host name: "docter" alone is
    // an unknown command, while "--hostname a.example docter" is an unknown operation.
    const bool commandPlace =
        !commands.empty() && i == 0 && !hostnameGiven && options->hostnameFile.empty();
    *error = UnknownWord(words[i], commandPlace, commands);
    return false;
  }
  if (!options->pluginPath.empty() && !options->pluginsDir.empty()) {
    *error = "give either --plugin or --plugins-dir, not both";
    return false;
  }
  if (hostnameGiven && !options->hostnameFile.empty()) {
    *error = "give either --hostname or --hostname-file, not both";
    return false;
  }
  if (!hostnameGiven && options->hostnameFile.empty()) {
    *error = "missing --hostname NAME (the host name of the page) or --hostname-file FILE";
    return false;
  }
  // A URL on the command line is a slip; --hostname-file carries any bytes on purpose.
  if (hostnameGiven) {
    if (const auto shaped = UrlShapedName(options->hostname)) {
      *error = "--hostname: " + WithSuggestion(*shaped, "--hostname") +
               " (--hostname-file FILE takes any bytes as the host name)";
      return false;
    }
  }
  if (!options->pluginsDir.empty() && !IsFolder(options->pluginsDir)) {
    *error = "--plugins-dir: no such folder '" + options->pluginsDir + "'";
    return false;
  }
  // Runs after the URL check, so the file's bytes are not held to the shape asked of --hostname.
  // It cannot overwrite a name from the command line, because giving both was refused above.
  if (!options->hostnameFile.empty() &&
      !ReadFileBytes(options->hostnameFile, &options->hostname, error)) {
    return false;
  }
  // Each word already parsed in the first loop, so the answer needs no second test.
  for (const std::string& word : words) {
    Operation operation;
    ParseOperation(word, &operation);
    options->operations.push_back(operation);
  }
  // An empty word list passes both loops and is caught here, so a bare command line is told of the
  // missing host name first.
  if (options->operations.empty()) {
    *error = std::string("no operation given; operations are ") + kOperations;
    return false;
  }
  return true;
}

namespace {

// The options and words of the mode, and after parsing the work they choose
// (the run, or the usage complaint).
void RegisterOperationMode(CLI::App& app, const std::shared_ptr<OperationWords>& state) {
  // The options bind to the shared state, not to copies; a caller must keep the state alive as
  // long as the app may parse.
  PageOptions& options = state->options;
  app.add_option("--plugin", options.pluginPath,
                 "load this plug-in file instead of searching for the type");
  app.add_option("--plugins-dir", options.pluginsDir, kPluginsDirHelp)
      ->type_name("DIR");
  state->hostname = app.add_option("--hostname", options.hostname,
                                   "the host name of the page (window.location.hostname)");
  app.add_option("--hostname-file", options.hostnameFile,
                 "take the page's host name from FILE: its exact bytes, a NUL or a final line "
                 "feed included (for names the command line cannot carry)")
      ->type_name("FILE");
  app.add_flag("--json", options.json,
               "one JSON object per line (fields: docs/npzhost.md)");
  app.add_flag("--fail-on-refusal", options.failOnRefusal,
               "exit with 6 when any operation is refused (for CI)");
  app.add_flag("--trace", options.trace,
               "show the plug-in found, and for each operation the allow-list walk and the "
               "host calls the plug-in made");
  // Positional: collects the words that are neither options nor subcommands, in the order they
  // were typed.
  app.add_option("OPERATION", state->words, "what page script does, in order (see below)");
}

}  // namespace

// The app and `chosen` are captured by address and must still exist when the app parses. The state
// is held by the callback and then by the chosen work too, so it lasts until the run is over.
void AddOperationMode(CLI::App& app, CommandWork* chosen) {
  auto state = std::make_shared<OperationWords>();
  RegisterOperationMode(app, state);
  app.callback([&app, state, chosen] {
    // Without a filter CLI11 returns the subcommands found on the command line; if there is one,
    // `*chosen` is left alone.
    if (!app.get_subcommands().empty()) return;
    std::vector<std::string> commands;
    // With a filter it goes through the registered subcommands instead, parsed or not, which gives
    // the names a mistyped word is compared with.
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      commands.push_back(command->get_name());
    }
    std::string error;
    if (!CheckOperationWords(state->words, state->hostname->count() > 0, &state->options,
                             &error, commands)) {
      *chosen = [error](std::ostream&, std::ostream& err) {
        err << "npzhost: " << error << " (npzhost --help for usage)\n";
        return kExitUsage;
      };
      return;
    }
    *chosen = [state](std::ostream& out, std::ostream& err) {
      // As a browser's user-interface thread, whose apartment the plug-in joins.
      CoInitialize(nullptr);
      // Whatever COM objects the run holds must be released before it returns, since the apartment
      // is left right after.
      const int status = RunOperations(state->options, out, err);
      CoUninitialize();
      return status;
    };
  });
}

bool ParseOperationMode(const std::vector<std::string>& words, PageOptions* options,
                        std::string* error) {
  CLI::App app;
  auto state = std::make_shared<OperationWords>();
  RegisterOperationMode(app, state);
  try {
    // CLI11 takes its vector from the back, so the words go in reversed: "ciraw timestamp" is
    // passed as timestamp, ciraw and read in the typed order.
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    // CLI11 reports --help by an exception of this family as well, so a request for help also ends
    // as false.
    return false;
  }
  // No commands are passed, so a bad first word is called an unknown operation. The caller's
  // options are written only once the checks pass.
  if (!CheckOperationWords(state->words, state->hostname->count() > 0, &state->options, error)) {
    return false;
  }
  *options = state->options;
  return true;
}

}  // namespace npzhost::cli
