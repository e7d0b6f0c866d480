/*
 * Fills the host's table with the instance callbacks and the inert ones. The pointer and the size
 * are not checked here; NP_GetEntryPoints does both before it calls.
 */
#include "module/entry/plugin_functions.h"

#include "module/entry/inert_callbacks.h"
#include "module/instance/instance_callbacks.h"

namespace npz {

void FillPluginFunctions(NPPluginFuncs* table) {
  table->version = 16;  // major 0, minor 16
  table->newp = NPP_New;
  table->destroy = NPP_Destroy;
  table->setwindow = NPP_SetWindow;
  table->newstream = NPP_NewStream;
  table->destroystream = NPP_DestroyStream;
  table->asfile = NPP_StreamAsFile;
  table->writeready = NPP_WriteReady;
  table->write = NPP_Write;
  table->print = NPP_Print;
  table->event = NPP_HandleEvent;
  table->urlnotify = NPP_URLNotify;
  // Written as null so that no leftover value stays in the slot.
  table->javaClass = nullptr;
  table->getvalue = NPP_GetValue;
  table->setvalue = NPP_SetValue;
}

}  // namespace npz
