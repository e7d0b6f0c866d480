// The plug-in function table handed to the host.
#pragma once

#include "npapi/npfunctions.h"

namespace npz {

// Writes version 16 and the slots from newp to setvalue; size and the slots
// after setvalue stay as the host set them.
void FillPluginFunctions(NPPluginFuncs* table);

}  // namespace npz
