// Two workloads timed in alternation, so that drift of the machine (other
// processes, the Wine server, frequency changes) falls on both alike.
#pragma once

#include <functional>

namespace npzbench {

struct Comparison {
  double measuredMedianNs;  // per call
  double baselineMedianNs;  // per call
  double ratio;             // measuredMedianNs / baselineMedianNs
  double pairedRatio;       // median over rounds of measured / baseline of that round
};

// `repetitions` rounds; each times `batch` calls of one workload, then of the
// other, the order swapped every round. `betweenBatches` runs untimed.
Comparison CompareInterleaved(const std::function<void()>& measured,
                              const std::function<void()>& baseline, int repetitions, int batch,
                              const std::function<void()>& betweenBatches);

}  // namespace npzbench
