// The preference files of a profile and of an installation, read as the
// browser reads them: calls of pref, user_pref, sticky_pref, defaultPref and
// lockPref with a quoted name and a literal value (true, false, a number or
// a string); comments (//, /* */, #) are skipped. Anything computed is not
// understood and left out.
#pragma once

#include <string>
#include <vector>

namespace npzhost::doctor {

enum class PrefLevel { Default, User, Locked };

struct PrefCall {
  std::string name;
  std::string value;  // "true", "false", "0", or a string's text without its quotes
  PrefLevel level;
  std::string file;   // where it was read: "prefs.js", "C:\...\mozilla.cfg"
};

// What a file of the given kind means by each call.
enum class PrefFileKind {
  Defaults,    // defaults\pref\*.js of the installation: pref() sets the default
  UserPrefs,   // prefs.js and user.js of the profile: user_pref() sets the user's value
  AdminConfig, // the administrator's general.config.filename: pref() sets the user's
               // value, defaultPref() the default, lockPref() locks
};

std::vector<PrefCall> ParsePrefCalls(const std::string& text, PrefFileKind kind,
                                     const std::string& file);

struct PrefValue {
  bool set = false;
  std::string value;
  PrefLevel level = PrefLevel::Default;
  std::string file;
};

// The value the browser ends up with, given every call in the order it reads
// them (defaults, the administrator's file, prefs.js, user.js): a locked
// value wins, then the last user value, then the last default.
PrefValue Resolve(const std::vector<PrefCall>& calls, const std::string& name);

// The calls of a profile's prefs.js, then its user.js, in the order the
// browser reads them; `read` gets the path of each file found.
std::vector<PrefCall> ReadProfilePrefs(const std::wstring& profileFolder, std::vector<std::string>* read);

}  // namespace npzhost::doctor
