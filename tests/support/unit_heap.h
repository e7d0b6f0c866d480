// The module's heap for its holders compiled into a test program on their
// own: a guarded heap that the tests can look into, whose allocations fail on
// request through the same switchboard as the plug-in's.
#pragma once

#include "host/guarded_heap.h"

namespace npztest {

npzhost::GuardedHeap& UnitHeap();

}  // namespace npztest
