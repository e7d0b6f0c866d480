/*
 * Counts each allocation attempt, then fails it if its path's bit is set or its turn has come.
 */
#include "host/allocation_faults.h"

namespace npzhost {

AllocationFaults& AllocationFaults::Instance() {
  static AllocationFaults faults;
  return faults;
}

bool AllocationFaults::ShouldFail(AllocationPath path) {
  ++attempts_;
  bool fail = (failPaths_ & static_cast<uint32_t>(path)) != 0 || attempts_ == failAt_;
  if (fail) ++injected_;
  return fail;
}

}  // namespace npzhost
