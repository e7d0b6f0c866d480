// The runner's own allocations that fail while a page runs throw to the
// page's level, not to the process-wide handler that ends the command: the
// page gets its verdict, the later pages run and the reports are written.
// Page script that was running when one failed got the engine's
// out-of-memory error, as at the cap.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "tools/npzhost/page/browser/page_verdict.h"

namespace npzhost::page {

class RunnerMemoryGuard {
 public:
  explicit RunnerMemoryGuard(const PageVerdict& verdict) : previous_(std::set_new_handler(&RanOut)) {
    verdict_ = &verdict;
    ranOut_ = false;
  }
  ~RunnerMemoryGuard() { std::set_new_handler(previous_); }
  RunnerMemoryGuard(const RunnerMemoryGuard&) = delete;
  RunnerMemoryGuard& operator=(const RunnerMemoryGuard&) = delete;

  bool Failed() const { return ranOut_; }
  // How many of the page's failures came before the first allocation that
  // failed: where its own failure goes, in the order things happened.
  size_t FailuresBefore() const { return failuresBefore_; }

 private:
  // Allocates nothing: there is no memory to be had.
  static void RanOut() {
    if (!ranOut_.exchange(true)) failuresBefore_ = verdict_->failures.size();
    throw std::bad_alloc();
  }
  static inline std::atomic<bool> ranOut_ = false;
  static inline size_t failuresBefore_ = 0;
  static inline const PageVerdict* verdict_ = nullptr;
  std::new_handler previous_;
};

}  // namespace npzhost::page
