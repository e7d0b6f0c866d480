// npzhost's command line: what each word does, and the one-line complaint
// for each way it can be wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/npzhost/command_line.h"

namespace npzhost::cli {
namespace {

std::string Describe(const Command& command) {
  switch (command.kind) {
    case CommandKind::Help: return "help";
    case CommandKind::Sites: {
      std::string text = "sites";
      for (const std::string& word : command.sitesArgs) text += " [" + word + "]";
      return text;
    }
    case CommandKind::Page: break;
  }
  const PageOptions& page = command.page;
  std::string text = "page plugin=[" + page.pluginPath + "] dir=[" + page.pluginsDir +
                     "] host=[" + page.hostname + "]";
  if (page.json) text += " json";
  if (page.trace) text += " trace";
  for (const Operation& operation : page.operations) {
    text += std::string(" ") + OperationName(operation.kind);
    if (operation.kind == OperationKind::WriteTimestamp) text += "[" + operation.argument + "]";
  }
  return text;
}

TEST(CommandLine, AcceptedCommandsMeanWhatTheySay) {
  const struct {
    std::vector<std::string> words;
    const char* meaning;
  } cases[] = {
      {{"--hostname", "a.test", "ciraw"}, "page plugin=[] dir=[] host=[a.test] ciraw"},
      {{"ciraw2", "--hostname=a.test", "getHardVersion", "call"},
       "page plugin=[] dir=[] host=[a.test] ciraw2 getHardVersion call"},
      {{"--hostname", "", "ciraw"}, "page plugin=[] dir=[] host=[] ciraw"},
      {{"--hostname=", "ciraw"}, "page plugin=[] dir=[] host=[] ciraw"},
      {{"--hostname", "-odd-", "call"}, "page plugin=[] dir=[] host=[-odd-] call"},
      {{"--plugin", "C:\\p\\npzomtri.dll", "--hostname", "h", "--json", "--trace", "timestamp"},
       "page plugin=[C:\\p\\npzomtri.dll] dir=[] host=[h] json trace timestamp"},
      {{"--plugins-dir=D:\\plugins", "--hostname", "h", "timestamp=", "timestamp=a=b c"},
       "page plugin=[] dir=[D:\\plugins] host=[h] timestamp=[] timestamp=[a=b c]"},
      {{"sites", "add", "x.test", "--machine"}, "sites [add] [x.test] [--machine]"},
      {{"sites"}, "sites"},
      {{"--help"}, "help"},
      {{"--hostname", "h", "-h", "frob"}, "help"},
  };
  for (const auto& c : cases) {
    Command command;
    std::string error = "untouched";
    const bool ok = ParseCommandLine(c.words, &command, &error);
    std::string joined;
    for (const std::string& word : c.words) joined += "[" + word + "]";
    EXPECT_TRUE(ok) << joined << ": " << error;
    EXPECT_EQ(c.meaning, Describe(command)) << joined;
    EXPECT_EQ("untouched", error) << joined;
  }
}

TEST(CommandLine, EachMistakeHasItsOwnComplaint) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{}, "missing --hostname NAME (the host name of the page)"},
      {{"ciraw"}, "missing --hostname NAME (the host name of the page)"},
      {{"--hostname", "h"},
       "no operation given; operations are ciraw, ciraw2, getHardVersion, timestamp, "
       "timestamp=TEXT or call"},
      {{"--hostname", "h", "frob"},
       "unknown operation 'frob'; operations are ciraw, ciraw2, getHardVersion, timestamp, "
       "timestamp=TEXT or call"},
      {{"--hostname", "h", "CIRAW"},
       "unknown operation 'CIRAW'; operations are ciraw, ciraw2, getHardVersion, timestamp, "
       "timestamp=TEXT or call"},
      {{"--hostname", "h", "timestamp:x"},
       "unknown operation 'timestamp:x'; operations are ciraw, ciraw2, getHardVersion, "
       "timestamp, timestamp=TEXT or call"},
      {{"--hostname"}, "--hostname needs a value"},
      {{"call", "--plugin"}, "--plugin needs a value"},
      {{"call", "--plugin="}, "--plugin needs a value"},
      {{"call", "--plugins-dir"}, "--plugins-dir needs a value"},
      {{"--hostname", "h", "--verbose", "call"}, "unknown option '--verbose'"},
      {{"--plugin", "a.dll", "--plugins-dir", "d", "--hostname", "h", "call"},
       "give either --plugin or --plugins-dir, not both"},
  };
  for (const auto& c : cases) {
    Command command;
    std::string error;
    std::string joined;
    for (const std::string& word : c.words) joined += "[" + word + "]";
    EXPECT_FALSE(ParseCommandLine(c.words, &command, &error)) << joined << " gave "
                                                              << Describe(command);
    EXPECT_EQ(c.error, error) << joined;
  }
}

}  // namespace
}  // namespace npzhost::cli
