#include "module/entry/host_functions.h"

namespace npz {

// Zero at load: no constructor runs, since nothing initialises a C runtime.
NPNetscapeFuncs g_hostFunctions;

void CopyHostFunctions(const NPNetscapeFuncs& host) {
  g_hostFunctions = host;
  g_hostFunctions.pushpopupsenabledstate = nullptr;
  g_hostFunctions.poppopupsenabledstate = nullptr;
}

}  // namespace npz
