// The allow-list roots as the tests expect them, spelled out here on their
// own rather than taken from the module, so that a slip in the module's
// spelling shows as a failing test.
#pragma once

namespace npztest {

inline constexpr char kAllowListRoot[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
inline constexpr char kAllowListRootWow64[] =
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";

}  // namespace npztest
