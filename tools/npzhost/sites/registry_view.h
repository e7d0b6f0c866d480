// Which registry view a key was opened in, and which key it really reached.
// On 64-bit Windows the plug-in, a 32-bit program, opens HKLM\Software in the
// 32-bit view (HKLM\Software\Wow6432Node); HKCU\Software is shared by both.
#pragma once

#include <windows.h>

#include <string>

namespace npz::sites {

enum class RegistryView {
  kPlugin,  // no view flag, as the plug-in opens its keys (npzhost is 32-bit too)
  k32Bit,   // KEY_WOW64_32KEY
  k64Bit,   // KEY_WOW64_64KEY
};

REGSAM ViewFlag(RegistryView view);
// "32-bit view", "64-bit view"; the plug-in's view is the 32-bit one.
const char* ViewName(RegistryView view);

// True when this 32-bit program runs on 64-bit Windows (or in a 64-bit Wine
// prefix), where the registry has two views.
bool HasTwoViews();

// The kernel's name of an open key ("\REGISTRY\MACHINE\SOFTWARE\Wow6432Node\..."),
// which tells two paths that reach one key apart from two keys. Empty when the
// system does not say.
std::string RealKeyName(HKEY key);

}  // namespace npz::sites
