// Table entries the module offers but does nothing with: streams are taken and
// discarded, nothing is printed, no event is handled, settings are ignored.
#pragma once

#include "npapi/npfunctions.h"

namespace npz {

NPError NP_CALLBACK NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream,
                                  NPBool seekable, uint16_t* streamType);
NPError NP_CALLBACK NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NP_CALLBACK NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fileName);
int32_t NP_CALLBACK NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NP_CALLBACK NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t length,
                              void* buffer);
void NP_CALLBACK NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NP_CALLBACK NPP_HandleEvent(NPP instance, void* event);
void NP_CALLBACK NPP_URLNotify(NPP instance, const char* url, NPReason reason,
                               void* notifyData);
NPError NP_CALLBACK NPP_SetValue(NPP instance, NPNVariable variable, void* value);

}  // namespace npz
