/*
 * Answers the stream, print, event and notification entries of the plug-in table without reading
 * or storing what they carry. Where an entry reports a result for an instance, the pointer is only
 * compared with null and its record is never opened.
 */
#include "module/entry/inert_callbacks.h"

namespace npz {

namespace {
// Every byte offered is taken at once.
constexpr int32_t kWriteReadyBytes = 0x0FFFFFFF;

NPError AcceptFor(NPP instance) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
}  // namespace

NPError NP_CALLBACK NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return AcceptFor(instance);
}

NPError NP_CALLBACK NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  return AcceptFor(instance);
}

NPError NP_CALLBACK NPP_SetValue(NPP instance, NPNVariable, void*) {
  return AcceptFor(instance);
}

void NP_CALLBACK NPP_StreamAsFile(NPP, NPStream*, const char*) {}
void NP_CALLBACK NPP_Print(NPP, NPPrint*) {}
void NP_CALLBACK NPP_URLNotify(NPP, const char*, NPReason, void*) {}

int32_t NP_CALLBACK NPP_WriteReady(NPP instance, NPStream*) {
  return instance ? kWriteReadyBytes : NPERR_INVALID_INSTANCE_ERROR;
}

// Claiming the full length marks the chunk as consumed: 4096 bytes offered answer 4096, though
// none are read.
int32_t NP_CALLBACK NPP_Write(NPP instance, NPStream*, int32_t, int32_t length, void*) {
  return instance ? length : NPERR_INVALID_INSTANCE_ERROR;
}

// 0 tells the host that the event was not handled.
int16_t NP_CALLBACK NPP_HandleEvent(NPP, void*) { return 0; }

}  // namespace npz
