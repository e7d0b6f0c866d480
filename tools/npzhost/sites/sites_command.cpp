/*
 * Parses the words after "sites" by hand and carries out list, add or remove on one allow list.
 * Parse fills a ParsedCommand or returns a complaint, and RunSitesCommand then checks the name and
 * hands over to one function per verb. Those functions turn the registry's result codes into
 * messages and an exit code. Usage errors and refused names end the run before any of the registry
 * calls, so exit code 2 means nothing was changed.
 */
#include "tools/npzhost/sites/sites_command.h"

#include <windows.h>

#include <ostream>

#include "tools/npzhost/sites/allow_list_location.h"
#include "tools/npzhost/sites/allow_list_registry.h"
#include "tools/npzhost/sites/site_name.h"

namespace npz::sites {

namespace {

const char kUsage[] =
    "usage: npzhost sites list [--machine] [--wow64]\n"
    "       npzhost sites add NAME [--machine] [--wow64]\n"
    "       npzhost sites remove NAME [--machine] [--wow64]\n";

// Meaningful only when Parse returned null: on a complaint it may be half filled, for instance
// with `machine` already set. `names` does not include the verb.
struct ParsedCommand {
  std::string verb;
  std::vector<std::string> names;
  AllowListLocation location;
};

// Null on success, otherwise the complaint.
const char* Parse(const std::vector<std::string>& args, ParsedCommand* command) {
  // Set by the first "--". From then on each word is taken literally, even "--machine" or a second
  // "--".
  bool optionsEnded = false;
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--machine") {
      command->location.machine = true;
    } else if (!optionsEnded && arg == "--wow64") {
      // The size test lets a lone "-" through as an ordinary word, to be judged later as a name.
      // An empty argument also gets that far.
      command->location.wow64 = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return "unknown option";
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return "no command given";
  command->verb = words.front();
  // `begin() + 1` needs the test for an empty list above. For `--machine add a.com` the words are
  // add and a.com, leaving one name.
  command->names.assign(words.begin() + 1, words.end());
  if (command->verb == "list") {
    return command->names.empty() ? nullptr : "list takes no site name";
  }
  // Exactly one name is what allows RunSitesCommand to call names.front() for these verbs.
  if (command->verb == "add" || command->verb == "remove") {
    return command->names.size() == 1 ? nullptr : "give exactly one site name";
  }
  return "unknown command";
}

// "error 5: Access denied." from the system's message table.
std::string DescribeError(LONG code) {
  std::string text = "error " + std::to_string(code);
  char* message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer. IGNORE_INSERTS is needed because no arguments are passed for placeholders such as %1.
  // For a code without a message the length is 0 and the result is just "error N".
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&message), 0, nullptr);
  if (length && message) {
    std::string described(message, length);
    // System messages end in a line break, which would split an error that has to stay on one
    // line.
    while (!described.empty() && (described.back() == '\n' || described.back() == '\r')) {
      described.pop_back();
    }
    text += ": " + described;
  }
  // Pairs with ALLOCATE_BUFFER; LocalFree accepts the null left by a failed lookup.
  LocalFree(message);
  return text;
}

int List(const AllowListLocation& location, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  // A missing list is a valid, empty state here and exits with 0, whereas Remove treats the same
  // code as a failure.
  const LONG result = ListEntries(location, &names);
  // The messages hold a backslash, so no line of them can be mistaken for an entry.
  if (result == ERROR_FILE_NOT_FOUND) {
    out << "no allow list at " << DisplayPath(location) << "\n";
    return kSitesOk;
  }
  if (result != ERROR_SUCCESS) {
    err << "cannot read " << DisplayPath(location) << ": " << DescribeError(result) << "\n";
    return kSitesFailed;
  }
  if (names.empty()) out << "the allow list at " << DisplayPath(location) << " is empty\n";
  for (const std::string& name : names) out << name << "\n";
  return kSitesOk;
}

int Add(const AllowListLocation& location, const std::string& name, std::ostream& out,
        std::ostream& err) {
  // Tells a new key from one that was already there. Both exit with 0, so adding a name twice is
  // not an error.
  bool created = false;
  const LONG result = AddEntry(location, name, &created);
  if (result != ERROR_SUCCESS) {
    err << "cannot add " << name << " to " << DisplayPath(location) << ": "
        << DescribeError(result) << "\n";
    return kSitesFailed;
  }
  out << (created ? "added " : "already listed: ") << name << " in " << DisplayPath(location)
      << "\n";
  // The entry has been written by now; the note only explains it and leaves the exit code at 0.
  if (LooksLikePattern(name)) {
    out << "note: only \"*\" is a wildcard; this entry allows a host named exactly " << name
        << "\n";
  }
  return kSitesOk;
}

int Remove(const AllowListLocation& location, const std::string& name, std::ostream& out,
           std::ostream& err) {
  const LONG result = RemoveEntry(location, name);
  if (result == ERROR_FILE_NOT_FOUND) {
    err << name << " is not listed in " << DisplayPath(location) << "\n";
    return kSitesFailed;
  }
  if (result != ERROR_SUCCESS) {
    err << "cannot remove " << name << " from " << DisplayPath(location) << ": "
        << DescribeError(result) << "\n";
    return kSitesFailed;
  }
  out << "removed " << name << " from " << DisplayPath(location) << "\n";
  return kSitesOk;
}

}  // namespace

int RunSitesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedCommand command;
  if (const char* complaint = Parse(args, &command)) {
    err << "npzhost sites: " << complaint << "\n" << kUsage;
    return kSitesUsageError;
  }
  // Must come before names.front(), since `list` has no names.
  if (command.verb == "list") return List(command.location, out, err);
  const std::string& name = command.names.front();
  if (const char* problem = SiteNameProblem(name)) {
    err << "npzhost sites: refused: " << problem << "\n";
    return kSitesUsageError;
  }
  if (command.verb == "add") return Add(command.location, name, out, err);
  // Whatever is left is `remove`, because Parse accepts only three verbs. A verb added there needs
  // its own branch above this line, or it would delete entries.
  return Remove(command.location, name, out, err);
}

}  // namespace npz::sites
