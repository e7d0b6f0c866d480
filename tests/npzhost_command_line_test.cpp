// npzhost's command line: what each word does, and the one-line complaint
// for each way it can be wrong.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/npzhost/cli/npzhost_cli.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/operations/command_line.h"
#include "tests/support/allow_list_paths.h"

namespace npzhost::cli {
namespace {

// Flattens the parsed options into one line, so that a single comparison covers them all. Flags
// appear only when set, which makes an unexpected one show up as a difference, and operations keep
// the order in which they were stored.
std::string Describe(const PageOptions& page) {
  std::string text = "plugin=[" + page.pluginPath + "] dir=[" + page.pluginsDir + "] host=[" +
                     page.hostname + "]";
  if (page.json) text += " json";
  if (page.trace) text += " trace";
  if (page.failOnRefusal) text += " fail-on-refusal";
  for (const Operation& operation : page.operations) {
    text += std::string(" ") + OperationName(operation.kind);
    // The brackets mark where the argument begins and ends, so an empty text shows as
    // "timestamp=[]" and is told apart from reading the property.
    if (operation.kind == OperationKind::WriteTimestamp) text += "[" + operation.argument + "]";
  }
  return text;
}

std::string Join(const std::vector<std::string>& words) {
  std::string joined;
  // Brackets keep empty words and words with spaces visible: --hostname, an empty word and ciraw
  // print as "[--hostname][][ciraw]".
  for (const std::string& word : words) joined += "[" + word + "]";
  return joined;
}

TEST(CommandLine, AcceptedOperationWordsMeanWhatTheySay) {
  // The cases fix a few less obvious rules. An empty host name counts as given, not as missing.
  // Options may stand between operations. Only the first equals sign splits a timestamp word, so
  // "timestamp=a=b c" writes "a=b c". The brackets of an IPv6 host are part of the name.
  const struct {
    std::vector<std::string> words;
    const char* meaning;
  } cases[] = {
      {{"--hostname", "a.test", "ciraw"}, "plugin=[] dir=[] host=[a.test] ciraw"},
      {{"ciraw2", "--hostname=a.test", "getHardVersion", "call"},
       "plugin=[] dir=[] host=[a.test] ciraw2 getHardVersion call"},
      {{"--hostname", "", "ciraw"}, "plugin=[] dir=[] host=[] ciraw"},
      {{"--hostname", "[::1]", "ciraw"}, "plugin=[] dir=[] host=[[::1]] ciraw"},
      {{"--plugin", "C:\\p\\npzomtri.dll", "--hostname", "h", "--json", "--trace", "timestamp"},
       "plugin=[C:\\p\\npzomtri.dll] dir=[] host=[h] json trace timestamp"},
      {{"--plugins-dir=C:\\windows", "--hostname", "h", "timestamp=", "timestamp=a=b c"},
       "plugin=[] dir=[C:\\windows] host=[h] timestamp=[] timestamp=[a=b c]"},
      {{"--fail-on-refusal", "--hostname", "h", "ciraw"}, "plugin=[] dir=[] host=[h] fail-on-refusal ciraw"},
  };
  for (const auto& c : cases) {
    PageOptions options;
    // A known text instead of an empty one, so that a successful parse that writes to or clears
    // the error is noticed.
    std::string error = "untouched";
    EXPECT_TRUE(ParseOperationMode(c.words, &options, &error)) << Join(c.words) << ": " << error;
    EXPECT_EQ(c.meaning, Describe(options)) << Join(c.words);
    EXPECT_EQ("untouched", error) << Join(c.words);
  }
}

TEST(CommandLine, HostnameFileGivesItsExactBytes) {
  const std::string bytes("www.a\0b.test\n", 13);
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "npzhost-hostname-file.txt";
  // CREATE_ALWAYS replaces a file left behind by an earlier run that was cut short.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << "CreateFileA(" << path << ")";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The file was opened without sharing, so the parser could not open it while this handle exists.
  CloseHandle(file);
  PageOptions options;
  std::string error;
  EXPECT_TRUE(ParseOperationMode({"--hostname-file", path, "ciraw"}, &options, &error)) << error;
  // Parsing has already copied the bytes into the options, so the file can go before they are
  // compared.
  DeleteFileA(path.c_str());
  EXPECT_EQ(bytes, options.hostname) << "bytes " << options.hostname.size();
}

TEST(CommandLine, EachOperationMistakeHasItsOwnComplaint) {
  const std::string kNoHostname =
      "missing --hostname NAME (the host name of the page) or --hostname-file FILE";
  const std::string operations =
      "operations are ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call";
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{}, kNoHostname},
      {{"ciraw"}, kNoHostname},
      {{"--hostname", "h", "--hostname-file", "f", "call"},
       "give either --hostname or --hostname-file, not both"},
      {{"--hostname-file", "C:\\npzhost-absent.txt", "call"},
       "--hostname-file: cannot open 'C:\\npzhost-absent.txt' (error 2)"},
      {{"--plugins-dir", "C:\\npzhost-absent", "--hostname", "h", "call"},
       "--plugins-dir: no such folder 'C:\\npzhost-absent'"},
      {{"--hostname", "h"}, "no operation given; " + operations},
      {{"--hostname", "h", "frob"}, "unknown operation 'frob'; " + operations},
      {{"--hostname", "h", "CIRAW"}, "unknown operation 'CIRAW'; did you mean 'ciraw'?"},
      {{"--hostname", "h", "getHardVersoin"},
       "unknown operation 'getHardVersoin'; did you mean 'getHardVersion'?"},
      {{"--hostname", "h", "timestamp:x"}, "unknown operation 'timestamp:x'; did you mean 'timestamp'?"},
      // One letter from both: no guess.
      {{"--hostname", "h", "ciraww"}, "unknown operation 'ciraww'; " + operations},
      {{"--plugin", "a.dll", "--plugins-dir", "d", "--hostname", "h", "call"},
       "give either --plugin or --plugins-dir, not both"},
      // What the page's host name never holds, refused as `sites add` refuses it.
      {{"--hostname", "https://www.shop.example/", "ciraw"},
       "--hostname: a URL is not a host name; the page's host name is what is matched: "
       "--hostname www.shop.example (--hostname-file FILE takes any bytes as the host name)"},
      {{"--hostname", "shop.example/path", "ciraw"},
       "--hostname: a host name has no path: --hostname shop.example (--hostname-file FILE "
       "takes any bytes as the host name)"},
      {{"--hostname=shop.example:8080", "ciraw"},
       "--hostname: a host name has no port; the port is never matched: --hostname "
       "shop.example (--hostname-file FILE takes any bytes as the host name)"},
  };
  for (const auto& c : cases) {
    PageOptions options;
    std::string error;
    EXPECT_FALSE(ParseOperationMode(c.words, &options, &error))
        << Join(c.words) << " gave " << Describe(options);
    EXPECT_EQ(c.error, error) << Join(c.words);
  }
}

// The front door: every usage mistake is one line naming the command (and
// verb) it belongs to and what is wrong, and exit code 2; help and version are
// answers, not mistakes.
TEST(CommandLine, FrontDoorNamesTheCommandAndTheBadWordInOneLine) {
  const struct {
    std::vector<std::string> words;
    const char* command;
    const char* named;
  } cases[] = {
      {{"--hostname", "h", "--verbose", "call"}, "npzhost", "--verbose"},
      {{"--hostname"}, "npzhost", "--hostname"},
      {{"call", "--plugin"}, "npzhost", "--plugin"},
      {{"call", "--plugins-dir"}, "npzhost", "--plugins-dir"},
      {{"call", "--hostname-file"}, "npzhost", "--hostname-file"},
      {{"--fail-on-refusal=maybe", "--hostname", "h", "call"}, "npzhost", "--fail-on-refusal"},
      {{"--plugins-dir", "C:\\npzhost-absent", "--hostname", "h", "call"}, "npzhost", "--plugins-dir"},
      {{"doctor", "--verbose"}, "npzhost doctor", "--verbose"},
      {{"sites", "add"}, "npzhost sites add", "NAME"},
      {{"sites", "export", "--all"}, "npzhost sites export", "FILE"},
      {{"--hostname", "h", "frob"}, "npzhost", "frob"},
      {{"--json", "--json=maybe", "--hostname", "h", "call"}, "npzhost", "--json"},
      // The operation mode's options and words before a command are never
      // silently dropped: each is a usage error of that command.
      {{"--json", "doctor"}, "npzhost doctor",
       "--json before doctor is an option of the operation mode, not of doctor; write it after "
       "the command: npzhost doctor --json"},
      {{"--trace", "page", "C:\\npzhost-absent.html"}, "npzhost page", "--trace before page"},
      {{"--json", "sites", "add", "shop.example"}, "npzhost sites add",
       "write it after the command: npzhost sites add --json"},
      {{"--fail-on-refusal", "sites", "list"}, "npzhost sites list",
       "--fail-on-refusal before sites list is an option of the operation mode, not of sites "
       "list ("},
      {{"--hostname", "h", "page", "C:\\npzhost-absent.html"}, "npzhost page",
       "--hostname before page is an option of the operation mode, not of page ("},
      {{"--plugin", "C:\\np.dll", "doctor"}, "npzhost doctor", "--plugin before doctor"},
      {{"ciraw", "doctor"}, "npzhost doctor", "'ciraw' before doctor is an operation"},
      // A command's own option before it is no option of the operation mode.
      {{"--url", "https://shop.example/", "page", "C:\\x.html"}, "npzhost page",
       "--url before page is an option of page; write it after the command: npzhost page --url ("},
      {{"--run-for=3", "page", "C:\\x.html"}, "npzhost page",
       "write it after the command: npzhost page --run-for ("},
      // An option one slip from one of the command's is named.
      {{"page", "C:\\x.html", "--urll", "https://shop.example/"}, "npzhost page",
       "npzhost page: unknown option '--urll'; did you mean '--url'? ("},
      {{"page", "C:\\x.html", "--run_for", "3"}, "npzhost page",
       "unknown option '--run_for'; did you mean '--run-for'? ("},
      {{"page", "C:\\x.html", "--Timout=3"}, "npzhost page",
       "unknown option '--Timout'; did you mean '--timeout'? ("},
      {{"--hostnme", "h", "call"}, "npzhost",
       "unknown option '--hostnme'; did you mean '--hostname'? ("},
      {{"doctor", "--jsno"}, "npzhost doctor", "unknown option '--jsno'; did you mean '--json'? ("},
      // An empty address is a mistake, not the page's file: URL.
      {{"page", "C:\\x.html", "--url", ""}, "npzhost page", "--url: an empty address"},
      {{"page", "C:\\x.html", "--url", "shop.example"}, "npzhost page",
       "--url: no scheme in 'shop.example'; for a page of that host give https://shop.example/ ("},
      {{"page", "C:\\x.html", "--url", "shop.example/cart?id=1"}, "npzhost page",
       "give https://shop.example/cart?id=1 ("},
      {{"page", "C:\\x.html", "--url", "localhost:8080"}, "npzhost page",
       "give https://localhost:8080/ ("},
      // Clicks with nothing waiting for them would let the page pass untried.
      {{"page", "C:\\x.html", "--activate-after", "2"}, "npzhost page",
       "--activate-after: clicks the placeholders of --plugin-state ask, and with allow (the "
       "default) no element waits for one"},
      {{"page", "C:\\x.html", "--activate-after", "2", "--plugin-state", "block"}, "npzhost page",
       "with block no element waits for one"},
      // A mistyped command is no missing host name: the operations and the
      // commands are one namespace to guess from.
      {{"doctr"}, "npzhost", "npzhost: unknown command 'doctr'; did you mean 'doctor'? ("},
      {{"sitse", "list"}, "npzhost", "unknown command 'sitse'; did you mean 'sites'? ("},
      {{"pgae", "x.html"}, "npzhost", "unknown command 'pgae'; did you mean 'page'? ("},
      {{"sites", "lsit"}, "npzhost sites", "npzhost sites: unknown verb 'lsit'; did you mean 'list'? ("},
      {{"sites", "imprt", "C:\\x.reg"}, "npzhost sites", "unknown verb 'imprt'; did you mean 'import'?"},
      {{"sites", "frob"}, "npzhost sites", "The following argument was not expected: frob ("},
      {{"--json", "Ciraw2"}, "npzhost", "unknown command 'Ciraw2'; did you mean 'ciraw2'? ("},
      {{"frob"}, "npzhost",
       "unknown command 'frob'; commands are sites, doctor and page, and operations (after "
       "--hostname NAME) ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call ("},
      // Windows' switches are paths under Wine; one that names an option is a slip.
      {{"sites", "add", "/machine", "x.example"}, "npzhost sites add",
       "NAME: '/machine' is written as a Windows switch; npzhost's options start with --: "
       "--machine ("},
      {{"sites", "remove", "x.example", "/WOW64"}, "npzhost sites remove", "--: --wow64 ("},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(kExitUsage, RunNpzhost(c.words, out, err)) << Join(c.words);
    const std::string complaint = err.str();
    EXPECT_EQ(0u, complaint.rfind(std::string(c.command) + ": ", 0)) << complaint;
    EXPECT_NE(std::string::npos,
              complaint.find("(" + std::string(c.command) + " --help for usage)\n"))
        << complaint;
    EXPECT_NE(std::string::npos, complaint.find(c.named)) << Join(c.words) << ": " << complaint;
    EXPECT_EQ(1, std::count(complaint.begin(), complaint.end(), '\n')) << complaint;
    EXPECT_EQ("", out.str()) << Join(c.words);
  }
}

// CLI11 splits a word "[a,b]" given to an option of many values into a and b,
// and makes "[x]" x; a name reaches the sites verbs as it was typed.
TEST(CommandLine, BracketedNamesReachTheVerbAsTyped) {
  if (sizeof(void*) == 8) GTEST_SKIP() << "sites is the 32-bit npzhost's command";
  // The refused names must be quoted with their brackets, and "[a,b]" must stay one name. A lone
  // "[::1]" is a valid question, so check answers it as not allowed with the failed status, while
  // a second host is a usage error.
  const struct {
    std::vector<std::string> words;
    int status;
    const char* said;  // on stdout or stderr
  } cases[] = {
      {{"sites", "add", "[npzhost-bracket]"}, kExitUsage, "refused \"[npzhost-bracket]\""},
      {{"sites", "add", "ok.example", "[a,b]"}, kExitUsage, "refused \"[a,b]\""},
      {{"sites", "check", "--json", "[::1]"}, kExitFailed, "\"host\":\"[::1]\""},
      {{"sites", "check", "a.example", "[::1]"}, kExitUsage, "HOST: one only; not expected: [::1]"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(c.status, RunNpzhost(c.words, out, err)) << Join(c.words) << ": " << err.str();
    // Results go to one stream and refusals to the other, so the text is looked for in both
    // together.
    EXPECT_NE(std::string::npos, (out.str() + err.str()).find(c.said))
        << Join(c.words) << ": " << out.str() << err.str();
  }
}

// A key name is outside text: an entry another tool wrote with control
// characters in its name reaches the terminal escaped, so that it can
// neither clear the screen nor forge or hide a line of the listing.
TEST(CommandLine, SitesTextEscapesTheKeyNamesItShows) {
  if (sizeof(void*) == 8) GTEST_SKIP() << "sites is the 32-bit npzhost's command";
  // ESC [2J clears a terminal, and the carriage return would move the cursor back so that
  // "ok.example" overwrites what came before it. Shown safely, the ESC byte becomes the four
  // characters \x1B and the return the two characters \r.
  const std::string name = "\x1b[2Jforged\rok.example";
  const std::string shown = "\\x1B[2Jforged\\rok.example";
  const std::string key = std::string(npztest::kAllowListRoot) + name;
  HKEY created = nullptr;
  // Written straight to the registry, as another tool would do it, and not through the sites
  // command.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                                           KEY_READ, nullptr, &created, nullptr));
  // Closed before the commands run, because a key deleted while a handle to it is open is only
  // marked for deletion.
  RegCloseKey(created);
  // The order matters: list and check need the entry to exist, the first remove deletes it, and
  // the second one then has to name it in its complaint.
  const struct {
    std::vector<std::string> words;
    const char* said;  // the line that names the entry, escaped
  } cases[] = {
      {{"sites", "list"}, ""},
      {{"sites", "list", "--all"}, "  "},
      {{"sites", "check", name}, "allowed: \""},
      {{"sites", "remove", name}, "removed "},
      {{"sites", "remove", name}, ""},  // gone now: "NAME is not listed in ..."
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // The exit status is left out on purpose, since the cases end differently; only the text shown
    // is under test.
    RunNpzhost(c.words, out, err);
    const std::string text = out.str() + err.str();
    // No raw escape or carriage return may appear anywhere in either stream, while the check below
    // makes sure the name was shown and not simply left out.
    EXPECT_EQ(std::string::npos, text.find_first_of("\x1b\r")) << c.words[1] << ": " << text;
    EXPECT_NE(std::string::npos, text.find(std::string(c.said) + shown))
        << Join(c.words) << ": " << text;
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());  // gone already, unless remove failed
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  const struct {
    std::vector<std::string> words;
    const char* shown;
  } cases[] = {
      {{"--help"}, "--hostname"},
      {{"--hostname", "h", "-h", "frob"}, "timestamp=TEXT"},
      // Named as the file is shipped.
      {{"--version"}, sizeof(void*) == 8 ? "npzhost64 1.0.0.1\n" : "npzhost 1.0.0.1\n"},
      {{"--help"}, "/reg:32"},
      {{"doctor", "--help"}, "1 a problem found"},
      {{"sites", "--help"}, "/reg:32"},
      // Both plug-ins are named where the views differ for them.
      {{"sites", "--help"}, "An entry in the 64-bit view allows only the 64-bit plug-in"},
      {{"sites", "add", "--help"}, "punycode"},
      {{"sites", "check", "--help"}, "0 allowed, 1 not allowed"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(kExitOk, RunNpzhost(c.words, out, err)) << Join(c.words);
    EXPECT_NE(std::string::npos, out.str().find(c.shown)) << Join(c.words) << ": " << out.str();
    EXPECT_EQ("", err.str()) << Join(c.words);
  }
}

// Each value's help says its type once and, where it has one, its range; the
// 64-bit npzhost's names it and only the commands it runs.
TEST(CommandLine, HelpNamesTheProgramTypesOnceAndRanges) {
  const bool x64 = sizeof(void*) == 8;
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> shown;
  } cases[] = {
      {{"--help"},
       {x64 ? "npzhost64: a headless" : "npzhost: a headless",
        x64 ? "Usage: npzhost64 [OPTIONS]" : "Usage: npzhost [OPTIONS]", "  page  "}},
      {{"page", "--help"},
       {x64 ? "Usage: npzhost64 page [OPTIONS]" : "Usage: npzhost page [OPTIONS]",
        "--timeout SECONDS=5 ", "after it is read (0.01 to 86400)\n", "--run-for SECONDS ",
        "timers due later never do (0 to 31536000)\n", "--plugin-hang-ui SECONDS=11 ",
        "--activate-after SECONDS ", "--memory-limit MB=1024 ", "exits 10 (16 to 16384)\n",
        "--profile DIR ", "--plugins-dir DIR ", "--encoding NAME "}},
      {{"doctor", "--help"}, {"Usage: "}},
  };
  // "DIR:DIR", "FLOAT:SECONDS": a type name with another after it.
  const std::regex doubled(R"(--[a-z-]+ [A-Z][A-Z-]*:[A-Z])");
  for (const auto& c : cases) {
    if (x64 && c.words.front() == "doctor") continue;
    std::ostringstream out, err;
    EXPECT_EQ(kExitOk, RunNpzhost(c.words, out, err)) << Join(c.words);
    const std::string help = out.str();
    for (const std::string& shown : c.shown) {
      EXPECT_NE(std::string::npos, help.find(shown))
          << Join(c.words) << ": [" << shown << "] in\n" << help;
    }
    std::smatch match;
    EXPECT_FALSE(std::regex_search(help, match, doubled)) << Join(c.words) << ": " << match.str();
    if (c.words.front() != "--help") continue;
    for (const char* command : {"\n  sites  ", "\n  doctor  "}) {
      EXPECT_EQ(x64, help.find(command) == std::string::npos)
          << Join(c.words) << ": [" << command << "] in\n" << help;
    }
  }
}

}  // namespace
}  // namespace npzhost::cli
