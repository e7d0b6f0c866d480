// What only the import-table probe can show, measured after the timed runs
// (the probe's hooks would otherwise be timed too): that the plug-in's walk
// makes exactly the baseline's opens, and what the module keeps on its heap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "tools/bench/ciraw_baseline.h"

namespace npzbench {

// Empty when the plug-in's ciraw on a page named `hostname` opens exactly
// `expected`; otherwise what differs.
std::string CompareWalk(npzhost::PluginHost& host, NPObject* object, const std::string& hostname,
                        const std::vector<KeyOpen>& expected);

struct HeapFigures {
  size_t instanceBytes = 0;  // one instance with a window and its script object
  size_t instanceBlocks = 0;
  long long growthBytes = 0;  // over `calls` calls on that instance
  long long growthBlocks = 0;
  uint32_t calls = 0;
  uint32_t wrongAnswers = 0;
};

// Creates one instance on an allowed page, then makes `calls` calls cycling
// through every script member.
HeapFigures MeasureHeap(npzhost::PluginHost& host, uint32_t calls);

}  // namespace npzbench
