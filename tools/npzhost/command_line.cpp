/*
 * Turns the words of a command line into a Command, or into an error text for the user.
 * ParseCommandLine hands a leading "sites" on with its arguments unread; otherwise it goes through
 * the words once, using TakeValue for options that carry a value and ParseOperation for the rest.
 * Checks that concern the whole line wait until the loop is done, so options and operations may
 * come in any order.
 */
#include "tools/npzhost/command_line.h"

namespace npzhost::cli {

// The operations are listed here and again in kOperations, so a new one has to be added to both
// texts.
const char kUsage[] =
    "usage: npzhost [--plugin PATH | --plugins-dir DIR] --hostname NAME [--json] [--trace]\n"
    "               OPERATION...\n"
    "       npzhost sites list|add NAME|remove NAME [--machine] [--wow64]\n"
    "\n"
    "Loads the plug-in for application/zomtri into a page whose host name is NAME and\n"
    "runs each OPERATION as page script would, printing one line per operation.\n"
    "  ciraw, ciraw2, getHardVersion   call the method\n"
    "  timestamp                       read the property\n"
    "  timestamp=TEXT                  write the property\n"
    "  call                            call the object itself as a function\n"
    "Options:\n"
    "  --plugin PATH       load this file instead of searching for the type\n"
    "  --plugins-dir DIR   search np*.dll in DIR (default: plugins\\ beside npzhost.exe,\n"
    "                      then npzhost.exe's folder), then Software\\MozillaPlugins\n"
    "                      in HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE\n"
    "  --json              one JSON object per line\n"
    "  --trace             show the plug-in found, and for each operation the\n"
    "                      allow-list walk and the host calls the plug-in made\n"
    "Exit status: 0 every operation ran (refusals included), 2 bad command line,\n"
    "3 no plug-in for the type, 4 not a loadable plug-in file, 5 the plug-in refused.\n";

namespace {

const char kOperations[] = "ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call";

// "--name VALUE" or "--name=VALUE"; false with `error` set if the value is missing.
bool TakeValue(const std::vector<std::string>& words, size_t* i, const std::string& name,
               std::string* value, bool* matched, std::string* error) {
  const std::string& word = words[*i];
  *matched = false;
  // There are three outcomes: false is an error, true with matched set means the option was
  // consumed, and true without it leaves the word for the next test.
  if (word == name) {
    *matched = true;
    if (*i + 1 >= words.size()) {
      *error = name + " needs a value";
      return false;
    }
    *value = words[++*i];
    return true;
  }
  // The "=" is part of the comparison, so "--plugins-dir=x" is not taken for "--plugin" with a
  // value.
  if (word.compare(0, name.size() + 1, name + "=") == 0) {
    *matched = true;
    *value = word.substr(name.size() + 1);
    // An empty host name is a legitimate page to try, so "--hostname=" passes where "--plugin=" is
    // refused.
    if (value->empty() && name != "--hostname") {
      *error = name + " needs a value";
      return false;
    }
  }
  return true;
}

}  // namespace

// The command is reset first, but after a false return it may be partly filled, so only the error
// is of use then.
bool ParseCommandLine(const std::vector<std::string>& words, Command* command, std::string* error) {
  *command = Command();
  // Only the first word is tested, so "sites" further along is parsed as an operation.
  if (!words.empty() && words[0] == "sites") {
    command->kind = CommandKind::Sites;
    command->sitesArgs.assign(words.begin() + 1, words.end());
    return true;
  }
  PageOptions& page = command->page;
  // A flag of its own, because an empty hostname field can also mean that an empty name was given.
  bool hostnameGiven = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help wins over everything after it and over the checks below the loop, but an error in an
    // earlier word is reported first.
    if (word == "--help" || word == "-h" || word == "/?") {
      command->kind = CommandKind::Help;
      return true;
    }
    if (word == "--json") { page.json = true; continue; }
    if (word == "--trace") { page.trace = true; continue; }
    bool matched = false;
    if (!TakeValue(words, &i, "--plugin", &page.pluginPath, &matched, error)) return false;
    if (matched) continue;
    if (!TakeValue(words, &i, "--plugins-dir", &page.pluginsDir, &matched, error)) return false;
    if (matched) continue;
    if (!TakeValue(words, &i, "--hostname", &page.hostname, &matched, error)) return false;
    if (matched) {
      hostnameGiven = true;
      continue;
    }
    // Comes after the known options, so whatever still starts with a dash is unknown. A lone "-"
    // goes on to ParseOperation.
    if (word.size() > 1 && word[0] == '-') {
      *error = "unknown option '" + word + "'";
      return false;
    }
    Operation operation;
    if (!ParseOperation(word, &operation)) {
      *error = "unknown operation '" + word + "'; operations are " + kOperations;
      return false;
    }
    // Operations add up in the order given, repeats included, whereas a repeated option such as
    // --hostname keeps its last value.
    page.operations.push_back(operation);
  }
  if (!page.pluginPath.empty() && !page.pluginsDir.empty()) {
    *error = "give either --plugin or --plugins-dir, not both";
    return false;
  }
  if (!hostnameGiven) {
    *error = "missing --hostname NAME (the host name of the page)";
    return false;
  }
  if (page.operations.empty()) {
    *error = std::string("no operation given; operations are ") + kOperations;
    return false;
  }
  command->kind = CommandKind::Page;
  return true;
}

}  // namespace npzhost::cli
