// Wine (8.0) differs from 64-bit Windows in one way that matters to the allow
// list: once a key HKCU\Software\Wow6432Node exists, Wine redirects the whole
// of HKCU\Software to it for 32-bit programs, so the plug-in's registration
// and the entries below the first root vanish for the plug-in. On Windows 7
// and later that key is an ordinary key, the plug-in's third place.
#pragma once

#include <string>

namespace npz::sites {

bool RunningUnderWine();

// The key whose mere existence makes Wine redirect HKCU\Software.
extern const char kCurrentUserWow64Node[];

// True when HKCU\Software\Wow6432Node exists (looked for in the 64-bit view,
// where the name is not itself redirected).
bool CurrentUserWow64NodeExists();

// The way back: deletes the empty keys from the HKCU Wow6432Node root up to
// HKCU\Software\Wow6432Node itself. Keys that still hold anything stay; the
// answer says whether the redirecting key is gone.
bool PruneEmptyCurrentUserWow64Node();

// The one-line explanation printed with a refusal or a warning.
std::string WineRedirectionWarning();

}  // namespace npz::sites
