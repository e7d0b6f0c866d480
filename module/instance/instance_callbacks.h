// The four instance entries of the plug-in function table.
#pragma once

#include "npapi/npfunctions.h"

namespace npz {

NPError NP_CALLBACK NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                            char* argn[], char* argv[], NPSavedData* saved);
NPError NP_CALLBACK NPP_Destroy(NPP instance, NPSavedData** save);
NPError NP_CALLBACK NPP_SetWindow(NPP instance, NPWindow* window);
NPError NP_CALLBACK NPP_GetValue(NPP instance, NPPVariable variable, void* value);

}  // namespace npz
