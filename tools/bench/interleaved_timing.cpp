/*
 * Times two workloads in alternating batches and reduces the rounds to medians and ratios.
 * CompareInterleaved warms both up, then lets NsPerCall time one batch of each per round, and
 * Median condenses the results. The two result lists stay aligned by round, which the paired ratio
 * depends on.
 */
#include "tools/bench/interleaved_timing.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace npzbench {

namespace {
// Sorts its own copy, so the caller's list keeps its round order. It needs at least one value; 1,
// 2, 3, 10 gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// With a 10 MHz counter ticksPerNs is 0.01, so 5000 ticks over a batch of 100 are 5000 ns per
// call.
double NsPerCall(const std::function<void()>& work, int batch, double ticksPerNs) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < batch; ++i) work();
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) / ticksPerNs / batch;
}
}  // namespace

Comparison CompareInterleaved(const std::function<void()>& measured,
                              const std::function<void()>& baseline, int repetitions, int batch,
                              const std::function<void()>& betweenBatches) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const double ticksPerNs = static_cast<double>(frequency.QuadPart) / 1e9;
  // One untimed round of each first: caches, lazily made registry handles.
  NsPerCall(measured, batch, ticksPerNs);
  NsPerCall(baseline, batch, ticksPerNs);
  // Also run before the first timed batch, so that it starts like the later ones.
  betweenBatches();
  std::vector<double> measuredNs, baselineNs;
  for (int round = 0; round < repetitions; ++round) {
    if (round % 2 == 0) {
      measuredNs.push_back(NsPerCall(measured, batch, ticksPerNs));
      betweenBatches();
      baselineNs.push_back(NsPerCall(baseline, batch, ticksPerNs));
    } else {
      baselineNs.push_back(NsPerCall(baseline, batch, ticksPerNs));
      betweenBatches();
      measuredNs.push_back(NsPerCall(measured, batch, ticksPerNs));
    }
    betweenBatches();
  }
  Comparison result;
  result.measuredMedianNs = Median(measuredNs);
  result.baselineMedianNs = Median(baselineNs);
  result.ratio = result.measuredMedianNs / result.baselineMedianNs;
  std::vector<double> ratios;
  // Index i is the same round in both lists. Rounds of 10/10, 30/20 and 20/10 give a paired ratio
  // of 1.5, while the ratio of the medians is 2.
  for (size_t i = 0; i < measuredNs.size(); ++i) ratios.push_back(measuredNs[i] / baselineNs[i]);
  result.pairedRatio = Median(ratios);
  return result;
}

}  // namespace npzbench
