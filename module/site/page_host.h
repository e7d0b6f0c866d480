// Reads window.location.hostname of the page that embeds an instance.
#pragma once

#include "module/common/byte_string.h"
#include "npapi/npapi.h"

namespace npz {

// The host name byte for byte, or empty for every refusal by the host.
// False only for out of memory; everything obtained from the host has been
// given back either way. `npp` is the script object's own, read again after
// every host call: the host may end the instance inside one, which turns it
// null, and the lookup then asks nothing more (the caller sees the null).
bool GetPageHost(const NPP& npp, ByteString* host);

}  // namespace npz
