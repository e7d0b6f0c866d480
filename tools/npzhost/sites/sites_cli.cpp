/*
 * Turns the words after `npzhost sites` into one SitesOptions and a piece of work to run later.
 * AddSitesCommand builds the verbs on shared options, which CLI11 fills while parsing; the chosen
 * verb's callback then stores a closure in *chosen, so nothing here touches the registry. Verbs
 * that take names are built as NamesVerb, which sorts and screens its words after they are parsed
 * and before that closure is stored. The callbacks and the closure each hold the options by
 * shared_ptr, so they stay valid after AddSitesCommand returns.
 */
#include "tools/npzhost/sites/sites_cli.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>

#include "tools/npzhost/common/allow_list_location.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/sites/sites_verbs.h"

namespace npz::sites {

namespace {

// After kWhereEntriesMustBeWritten, in the footer of `sites`.
const char kSitesHelp[] = R"(Under Wine, --wow64 is refused in HKEY_CURRENT_USER: Wine hides all of
HKEY_CURRENT_USER\Software from 32-bit programs once Software\Wow6432Node
exists there.

Exit codes: 0 done (check: allowed), 1 the registry refused, a name is not
listed, or (check) the site is not allowed, 2 bad command line or a refused
name or place, with nothing written.)";

// Each verb's own footer: CLI11 would hand down the one of `sites`.
const char kListHelp[] = R"(Without --all: the entries of the one list that --machine and --wow64 name,
in registry order. With --all: every hive, root and registry view
(KEY_WOW64_32KEY, KEY_WOW64_64KEY), each real key once with the paths that
reach it and the place the plug-in opens it at, and a warning for entries the
plug-in never sees.
Exit status: 0 listed, 1 the registry refused, 2 bad command line or a
refused place.)";

// The raw string ends at the first closing parenthesis with a quote right after it. Text such as
// ("a..b") fits, because there the quote comes first; the reverse order would cut the help short.
const char kAddHelp[] = R"(Each NAME becomes one key below the root; all names are checked first.
Refused, and nothing written: what is not a host name. URLs, paths and ports
(with the command for the host name they hold), spaces, an empty name or
label (".", "..", "a..b"), '[' or ']' but around a whole IPv6 address in the
form pages see ([::1], not [0:0:0:0:0:0:0:1]), '%',
any character but letters, digits, '-', '_', '.' and '*', a backslash, a NUL,
more than 255 characters. Kept, with a warning: "*" (every site), a single
label such as com, a numeric label such as 1, a final dot. International names
are written in their ASCII (punycode) form, the one browsers give pages.
Where entries must be written with other tools: npzhost sites --help.
Exit status: 0 added or already listed, 1 the registry refused, 2 bad command
line or a refused name or place.)";

// An entry whose name starts with '-' needs the mark before it, as in `remove -- -old`; without it
// CLI11 takes the word for an option and the command line is refused.
const char kRemoveHelp[] = R"(Removes each entry's key with anything below it; any key name is taken (an
entry another tool wrote), but a URL, a path or a port is refused with the
command for the host name it holds. A name not listed here is looked for in
the other places, and the command that removes it there is named. Under Wine,
removing an entry below HKEY_CURRENT_USER\Software\Wow6432Node also removes
that key once it is empty, or says how to.
Exit status: 0 removed, 1 a name is not listed or the registry refused, 2 bad
command line or a refused name or place.)";

const char kCheckHelp[] = R"(Opens what the plug-in opens, in its order: the name and each parent domain
(cut at the first dot), then "*" once per level, each in the four places
(HKCU and HKLM below the first root, then below the Wow6432Node root). A level
holding a NUL or a backslash has no entry of its own. Names the entry as the
registry stores it. Warns about a matching entry in the 64-bit view, which the
32-bit plug-in never sees. A URL, a path or a port is refused with the command
for the host name it holds.
On 64-bit Windows there are two plug-ins, each opening the four places in its
own view: --arch x86 answers for the 32-bit one, --arch x64 for the 64-bit one
(whose second place is the 64-bit view of HKLM and fourth the 32-bit view);
by default the 32-bit answer comes first and an "x64:" line says whether the
64-bit plug-in answers the same, and with which entry and place.
Exit status: 0 allowed, 1 not allowed, 2 bad command line or a refused HOST.)";

// A list that does not exist counts as empty, so the file is still written and the status is 0.
// ExportSites reads every place before it writes, so a failed read leaves an existing file as it
// was.
const char kExportHelp[] = R"(Writes a "Windows Registry Editor Version 5.00" file in UTF-16, as regedit
does. Where the registry has two views machine entries are written below
Software\Wow6432Node, so that regedit /s, a 64-bit reg import or a
group-policy deployment puts them where the plug-in looks.
Exit status: 0 written, 1 the registry refused or the file cannot be written,
2 bad command line or a refused place.)";

// Only the root line with the dash refuses the file; ParseRegFile passes over a plain [ROOT] line.
const char kImportHelp[] = R"(Reads REGEDIT4 and Version 5.00 files: [KEY] adds, [-KEY] removes, values
are ignored. A key outside the allow lists, a [-ROOT] line (it would delete a
whole list) or a name add would refuse refuses the whole file before anything
is written; each refusal names the file and line, every refused line in one
pass. Machine keys are written in the 32-bit view,
where the plug-in looks (there a key below Software\Wow6432Node is the same).
Exit status: 0 done, 1 the file cannot be read, the registry refused or a name
to remove is not listed, 2 bad command line or a refused file.)";

using Verb = int (*)(const SitesOptions&, std::ostream&, std::ostream&);

// The usage line with what follows its last word ("NAME" becomes "NAME...").
class UsageWithWords : public CLI::Formatter {
 public:
  explicit UsageWithWords(std::string words) : words_(std::move(words)) {}
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    // The base usage ends in line breaks, so the words go in after its last other character;
    // appended at the end they would stand on a line of their own.
    usage.insert(usage.find_last_not_of('\n') + 1, words_);
    return usage;
  }

 private:
  std::string words_;
};

// A verb that takes names. A CLI11 positional that takes many words splits
// "[a,b]" into a and b and makes "[::1]" "::1"; one that takes one word does
// not. So the first name is such a positional and the others are CLI11's
// extras, kept with how CLI11 took each word: one it took for an option it
// does not know is refused, one after "--" is a name even when it starts with '-'.
class NamesVerb : public CLI::App {
 public:
  NamesVerb(std::string description, std::string name)
      : CLI::App(std::move(description), std::move(name)) {}

  // `names` and `label` are used during parsing, after this call has returned, so both must still
  // be valid then. `most` counts the first name too.
  void TakeNames(const char* label, const char* description, size_t most,
                 std::vector<std::string>* names) {
    // CLI11 keeps a reference to this string, and the callback below shares its ownership; a plain
    // local would be gone before parsing starts.
    auto first = std::make_shared<std::string>();
    // Being required, the first name guarantees that `names` is never empty when a verb runs;
    // CheckSite relies on that when it takes names.front().
    add_option(label, *first, description)->required()->expected(1)->allow_extra_args(false);
    allow_extras();
    if (most > 1) formatter(std::make_shared<UsageWithWords>("..."));
    // AddVerb has already set the verb's ordinary callback, and setting it again would replace it.
    // This hook runs earlier, so the work is stored only after the names are complete and
    // accepted.
    parse_complete_callback([this, first, label, most, names] {
      std::vector<std::string> unknown;
      *names = {*first};
      // For `add a.com --foo b.com`, `first` holds a.com, b.com joins it in `names`, and --foo
      // lands in `unknown`, which fails the parse.
      for (const auto& [kind, word] : missing_) {
        // The mark itself is kept among the extras: without this skip `add -- -b c` would yield
        // the names -b, -- and c.
        if (kind == CLI::detail::Classifier::POSITIONAL_MARK) continue;
        const bool option = kind == CLI::detail::Classifier::SHORT ||
                            kind == CLI::detail::Classifier::LONG ||
                            kind == CLI::detail::Classifier::WINDOWS_STYLE;
        (option ? unknown : *names).push_back(word);
      }
      if (!unknown.empty()) {
        // ExtrasError joins its words from last to first, so they are passed reversed to be shown
        // in the order typed.
        throw CLI::ExtrasError(std::vector<std::string>(unknown.rbegin(), unknown.rend()));
      }
      for (const std::string& name : *names) {
        const std::string meant = WindowsStyleSwitch(name);
        if (!meant.empty()) {
          throw CLI::ValidationError(label, "'" + name + "' is written as a Windows switch; " +
                                                "npzhost's options start with --: " + meant);
        }
      }
      if (names->size() > most) {
        // For `check a.com b.com` with `most` 1, element 1 is b.com, the first word too many. With
        // SIZE_MAX the test never holds.
        throw CLI::ValidationError(label, "one only; not expected: " + (*names)[most]);
      }
    });
  }

 private:
  // "/machine" for --machine: the option of this verb such a word names, or "".
  std::string WindowsStyleSwitch(const std::string& word) const {
    // On `add`, /Machine becomes --machine, an option the verb has, and is refused with that hint.
    // `check` has no such option, so there the same word gives "" and goes on as a name.
    if (word.size() < 2 || word[0] != '/') return std::string();
    const std::string option = "--" + npzhost::cli::AsciiLower(word.substr(1));
    return get_option_no_throw(option) ? option : std::string();
  }
};

// The options every verb that names a place shares.
void AddPlaceOptions(CLI::App* verb, SitesOptions* options) {
  // The flags write straight into *options during parsing; the shared_ptr in the verb's callback
  // keeps this raw pointer valid.
  verb->add_flag("--machine", options->location.machine,
                 "HKEY_LOCAL_MACHINE (every user) instead of HKEY_CURRENT_USER");
  verb->add_flag("--wow64", options->location.wow64,
                 "the second root, Software\\Wow6432Node\\...; rarely what you want");
}

template <typename VerbApp = CLI::App>
VerbApp* AddVerb(CLI::App* sites, const char* name, const char* description,
                 const char* footer, Verb run, const std::shared_ptr<SitesOptions>& options,
                 npzhost::CommandWork* chosen) {
  auto made = std::make_shared<VerbApp>(description, name);
  // Made on its own, a verb inherits nothing of `sites`: words such as /x are paths here too.
  made->allow_windows_style_options(false);
  VerbApp* verb = made.get();
  // `sites` now shares ownership, so `verb` stays valid once `made` goes out of scope.
  sites->add_subcommand(made);
  verb->footer(footer);
  verb->add_flag("--json", options->json, "one JSON object per line");
  // Runs during parsing and only records the work, so `chosen` must still be valid then. The inner
  // closure has its own share of the options and does not depend on the parser.
  verb->callback([run, options, chosen] {
    *chosen = [run, options](std::ostream& out, std::ostream& err) {
      return run(*options, out, err);
    };
  });
  return verb;
}

}  // namespace

void AddSitesCommand(CLI::App& app, npzhost::CommandWork* chosen) {
  CLI::App* sites = app.add_subcommand(
      "sites", "list, add, remove, check, export and import the sites allowed to call the "
               "companion control");
  // Not require_subcommand(1): an unknown verb would then be reported as a
  // missing one instead of by its name.
  sites->require_subcommand(0, 1);
  sites->footer(std::string(npzhost::cli::kWhereEntriesMustBeWritten) + kSitesHelp);
  // With a minimum of 0 verbs, a bare `npzhost sites` would parse without error and leave *chosen
  // unset by any verb.
  sites->callback([sites] {
    if (sites->get_subcommands().empty()) {
      // The exit-code argument selects the constructor that keeps the message as it is; given two
      // strings, ValidationError puts the first in front as a label, as TakeNames does.
      throw CLI::ValidationError("a verb is needed: list, add, remove, check, export or import",
                                 CLI::ExitCodes::ValidationError);
    }
  });
  // One object can serve all verbs because a command line chooses at most one of them.
  const auto options = std::make_shared<SitesOptions>();

  // `list` takes no words, so it is a plain CLI::App, on which CLI11 itself refuses a stray one.
  CLI::App* list = AddVerb(sites, "list", "the entries of one allow list, one per line",
                           kListHelp, ListSites, options, chosen);
  AddPlaceOptions(list, options.get());
  // ListSites tests this first and then reads neither --machine nor --wow64.
  list->add_flag("--all", options->all,
                 "every hive, root and registry view, each real key once, with a warning for "
                 "entries the plug-in never sees");

  NamesVerb* add = AddVerb<NamesVerb>(sites, "add", "allow sites (all or none: a refused name adds nothing)",
                          kAddHelp, AddSites, options, chosen);
  AddPlaceOptions(add, options.get());
  add->TakeNames("NAME", "host names or parent domains; \"*\" is every site", SIZE_MAX,
                 &options->names);

  NamesVerb* remove =
      AddVerb<NamesVerb>(sites, "remove", "remove entries", kRemoveHelp, RemoveSites, options, chosen);
  AddPlaceOptions(remove, options.get());
  remove->TakeNames("NAME", "entries to remove", SIZE_MAX, &options->names);

  NamesVerb* check = AddVerb<NamesVerb>(sites, "check",
                            "which entry allows HOST, walking the list as the plug-in does, or "
                            "why none does (the plug-in is not loaded)",
                            kCheckHelp, CheckSite, options, chosen);
  // CheckSite looks at the first name only, so the limit of 1 keeps a second host from being
  // dropped silently.
  check->TakeNames("HOST", "the page's host name", 1, &options->names);
  // Left out, `arch` matches neither value in CheckSite, which then walks for both plug-ins where
  // there are two views. Whether x64 can be answered for depends on the machine, so that refusal
  // is left to CheckSite.
  check->add_option("--arch", options->arch,
                    "x86 or x64: the plug-in to answer for (default both; allowed only when "
                    "every one asked allows)")
      ->check(CLI::IsMember({"x86", "x64"}));

  CLI::App* exported = AddVerb(sites, "export", "write an allow list as a .reg file",
                               kExportHelp, ExportSites, options, chosen);
  AddPlaceOptions(exported, options.get());
  // As with `list`, the place options are not read when this is set. ExportSites also leaves out a
  // place for which IsSecondPlaceAgain holds.
  exported->add_flag("--all", options->all, "every place the plug-in reads");
  exported->add_option("FILE", options->file, "the .reg file to write")->required();

  // There are no place options here, since each key in the file names its own hive and root.
  CLI::App* imported = AddVerb(sites, "import",
                               "add (and, for [-KEY] lines, remove) the entries of a .reg file; "
                               "keys outside the allow lists refuse the whole file",
                               kImportHelp, ImportSites, options, chosen);
  imported->add_option("FILE", options->file, "a REGEDIT4 or Version 5.00 .reg file")
      ->required();
}

}  // namespace npz::sites
