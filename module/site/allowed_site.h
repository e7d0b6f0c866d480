// Decides from the registry allow list of the companion control whether a
// site may call it: by its own name, a parent domain, or the entry "*".
#pragma once

#include "module/common/byte_string.h"

namespace npz {

enum class SiteDecision {
  kAllowed,
  kRefused,
  kOutOfMemory,  // no answer: the guarded call must not go ahead
};

// Keeps no state: every call walks the registry as it is at that moment.
SiteDecision IsSiteAllowed(const ByteString& name);

}  // namespace npz
