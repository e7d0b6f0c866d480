// The heap the fake browser's memory (NPN_MemAlloc, the strings it hands the
// plug-in, its NPPs) comes from, and, under the probe, the module's own heap
// blocks (its instance records and script objects). In a 64-bit process it
// lies above 4 GiB: a pointer the plug-in cut to 32 bits would then point
// nowhere, and the tests would show it. A 32-bit process has only the process
// heap.
#pragma once

#include <windows.h>

namespace npzhost {

HANDLE HostMemoryHeap();

}  // namespace npzhost
