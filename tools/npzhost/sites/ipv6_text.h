// IPv6 addresses in the form browsers give them to pages.
#pragma once

#include <optional>
#include <string>

namespace npz::sites {

// The address `text` (without brackets) as location.hostname writes it:
// lower-case hexadecimal without leading zeros, the first longest run of two
// or more zero pieces as "::", no dotted IPv4 part. Nothing when `text` is no
// IPv6 address (eight pieces, or fewer with one "::"; the last two may be
// written as a dotted IPv4 address).
std::optional<std::string> CanonicalIpv6(const std::string& text);

}  // namespace npz::sites
