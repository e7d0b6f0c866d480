// The four script names as host identifiers, shared by every instance and
// every script object. npruntime hands out one identifier per string, so the
// values never change once registered; they are compared by identity.
#pragma once

#include "npapi/npruntime.h"

namespace npz {

struct ScriptIdentifiers {
  NPIdentifier ciraw;
  NPIdentifier ciraw2;
  NPIdentifier getHardVersion;
  NPIdentifier timestamp;
};

extern ScriptIdentifiers g_scriptIdentifiers;

// Asks the host for all four, in member order, over whatever was stored before.
void RegisterScriptIdentifiers();

}  // namespace npz
