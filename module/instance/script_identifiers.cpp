/*
 * Stores the host's identifiers for the script names; NPP_New runs this before it builds its
 * instance, so they are set before that instance's object compares names.
 */
#include "module/instance/script_identifiers.h"

#include "module/entry/host_functions.h"

namespace npz {

ScriptIdentifiers g_scriptIdentifiers;

void RegisterScriptIdentifiers() {
  g_scriptIdentifiers.ciraw = NPN_GetStringIdentifier("ciraw");
  g_scriptIdentifiers.ciraw2 = NPN_GetStringIdentifier("ciraw2");
  g_scriptIdentifiers.getHardVersion = NPN_GetStringIdentifier("getHardVersion");
  g_scriptIdentifiers.timestamp = NPN_GetStringIdentifier("timestamp");
}

}  // namespace npz
