// The two roots of the per-site allow list that the browser platform keeps
// for the companion control, one key per allowed site below each. The module
// opens keys below them; the allow-list tool writes exactly these.
#pragma once

namespace npz {

inline constexpr char kAllowListRoot[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
inline constexpr char kAllowListRootWow64[] =
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
static_assert(sizeof(kAllowListRoot) - 1 == 115 && sizeof(kAllowListRootWow64) - 1 == 127,
              "allow-list roots");

}  // namespace npz
