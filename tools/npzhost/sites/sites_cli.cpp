#include "tools/npzhost/sites/sites_cli.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "tools/npzhost/sites/sites_verbs.h"

namespace npz::sites {

namespace {

const char kSitesHelp[] = R"(Where entries must be written. The plug-in is a 32-bit program: on 64-bit
Windows it reads the 32-bit view of HKEY_LOCAL_MACHINE\Software, which 64-bit
programs see as HKEY_LOCAL_MACHINE\Software\Wow6432Node. npzhost is 32-bit too
and writes there by itself. With other tools:
  reg add "HKLM\Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains\shop.example" /reg:32 /f
  group-policy preference (Registry item, hive HKEY_LOCAL_MACHINE), key path:
    SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains\shop.example
HKEY_CURRENT_USER\Software is one key in both views. An entry written by a
64-bit tool without /reg:32 allows nothing; `sites list --all` shows it.
Under Wine, --wow64 is refused in HKEY_CURRENT_USER: Wine hides all of
HKEY_CURRENT_USER\Software from 32-bit programs once Software\Wow6432Node
exists there.

Exit codes: 0 done (check: allowed), 1 the registry refused, a name is not
listed, or (check) the site is not allowed, 2 bad command line or a refused
name or place, with nothing written.)";

using Verb = int (*)(const SitesOptions&, std::ostream&, std::ostream&);

// The options every verb that names a place shares.
void AddPlaceOptions(CLI::App* verb, SitesOptions* options) {
  verb->add_flag("--machine", options->location.machine,
                 "HKEY_LOCAL_MACHINE (every user) instead of HKEY_CURRENT_USER");
  verb->add_flag("--wow64", options->location.wow64,
                 "the second root, Software\\Wow6432Node\\...; rarely what you want");
}

CLI::App* AddVerb(CLI::App* sites, const char* name, const char* description, Verb run,
                  const std::shared_ptr<SitesOptions>& options, npzhost::CommandWork* chosen) {
  CLI::App* verb = sites->add_subcommand(name, description);
  verb->add_flag("--json", options->json, "one JSON object per line");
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
  sites->footer(kSitesHelp);
  sites->callback([sites] {
    if (sites->get_subcommands().empty()) {
      throw CLI::ValidationError("sites", "a verb is needed: list, add, remove, check, export or import");
    }
  });
  const auto options = std::make_shared<SitesOptions>();

  CLI::App* list = AddVerb(sites, "list", "the entries of one allow list, one per line",
                           ListSites, options, chosen);
  AddPlaceOptions(list, options.get());
  list->add_flag("--all", options->all,
                 "every hive, root and registry view, each real key once, with a warning for "
                 "entries the plug-in never sees");

  CLI::App* add = AddVerb(sites, "add", "allow sites (all or none: a refused name adds nothing)",
                          AddSites, options, chosen);
  AddPlaceOptions(add, options.get());
  add->add_option("NAME", options->names, "host names or parent domains; \"*\" is every site")
      ->required();

  CLI::App* remove =
      AddVerb(sites, "remove", "remove entries", RemoveSites, options, chosen);
  AddPlaceOptions(remove, options.get());
  remove->add_option("NAME", options->names, "entries to remove")->required();

  CLI::App* check = AddVerb(sites, "check",
                            "which entry allows HOST, walking the list as the plug-in does, or "
                            "why none does (the plug-in is not loaded)",
                            CheckSite, options, chosen);
  check->add_option("HOST", options->names, "the page's host name")->required()->expected(1);

  CLI::App* exported = AddVerb(sites, "export", "write an allow list as a .reg file",
                               ExportSites, options, chosen);
  AddPlaceOptions(exported, options.get());
  exported->add_flag("--all", options->all, "every place the plug-in reads");
  exported->add_option("FILE", options->file, "the .reg file to write")->required();

  CLI::App* imported = AddVerb(sites, "import",
                               "add (and, for [-KEY] lines, remove) the entries of a .reg file; "
                               "keys outside the allow lists refuse the whole file",
                               ImportSites, options, chosen);
  imported->add_option("FILE", options->file, "a REGEDIT4 or Version 5.00 .reg file")
      ->required();
}

}  // namespace npz::sites
