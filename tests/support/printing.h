// How tests show values in failure messages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/host_calls.h"

namespace npztest {

// "0x0012ab40"; all 16 digits of a 64-bit address ("0x00000003340e167e").
std::string HexAddress(const void* address);

// Bytes as readable text: printable ASCII as it is, a backslash doubled,
// every other byte (NUL included) as \xNN; cut after `limit` bytes with the
// full length said.
std::string PrintableBytes(const std::string& bytes, size_t limit = std::string::npos);

// The same in double quotes.
std::string QuotedBytes(const std::string& bytes);

// "[a, b, c]".
std::string Joined(const std::vector<std::string>& items);

// Each call as Describe (host/host_calls.h) names it.
std::vector<std::string> Described(const std::vector<npzhost::HostCall>& calls);

}  // namespace npztest
