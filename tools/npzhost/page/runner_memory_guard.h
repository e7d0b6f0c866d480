#pragma once

#include <atomic>
#include <new>

namespace npzhost::page {

// The runner's own allocations that fail while a page runs throw to the
// page's level, not to the process-wide handler that ends the command: the
// page gets its verdict, the later pages run and the reports are written.
// Page script that was running when one failed got the engine's
// out-of-memory error, as at the cap.
class RunnerMemoryGuard {
 public:
  RunnerMemoryGuard() : previous_(std::set_new_handler(&RanOut)) { ranOut_ = false; }
  ~RunnerMemoryGuard() { std::set_new_handler(previous_); }
  RunnerMemoryGuard(const RunnerMemoryGuard&) = delete;
  RunnerMemoryGuard& operator=(const RunnerMemoryGuard&) = delete;
  bool Failed() const { return ranOut_; }

 private:
  static void RanOut() {
    ranOut_ = true;
    throw std::bad_alloc();
  }
  static inline std::atomic<bool> ranOut_ = false;
  std::new_handler previous_;
};

}  // namespace npzhost::page
