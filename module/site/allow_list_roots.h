// The two roots of the per-site allow list that the browser platform keeps
// for the companion control, one key per allowed site below each. The module
// opens keys below them; the allow-list tool writes exactly these.
#pragma once

#include <stdint.h>

namespace npz {

inline constexpr char kAllowListRoot[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
inline constexpr char kAllowListRootWow64[] =
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
static_assert(sizeof(kAllowListRoot) - 1 == 115 && sizeof(kAllowListRootWow64) - 1 == 127,
              "allow-list roots");

// The longest key path handed to the registry. It counts its strings in 16
// bits: a longer path's UTF-16 form could outgrow the count, and a count that
// wraps round opens a shorter key (65,536 bytes past a root, the root itself).
// No key that can exist is that long: a key name holds at most 255 characters,
// at most 765 bytes in any ANSI code page.
inline constexpr uint32_t kLongestKeyPath = 32767;
// A level longer than this would pass the bound behind the longer root, so it
// has no entry of its own in any place.
inline constexpr uint32_t kLongestLevelWithEntry =
    kLongestKeyPath - (sizeof(kAllowListRootWow64) - 1);
static_assert(kLongestLevelWithEntry == 32640, "the longer root's share of the bound");

}  // namespace npz
