/*
 * Decides under one lock whether a progress step is due, so concurrent workers share one
 * last-passed time and one finished flag.
 */
#include "facewindow/StepThrottler.h"

#include <utility>

namespace veltrim {

StepThrottler::StepThrottler(std::chrono::steady_clock::duration interval, Clock clock)
    : interval_(interval),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool StepThrottler::shouldEmit(std::int64_t done, std::int64_t total) {
  std::lock_guard guard(lock_);
  return decideLocked(done, total);
}

// `emit` runs with lock_ held, so it must not call this throttler again: std::mutex is not
// recursive.
void StepThrottler::emitIfDue(std::int64_t done, std::int64_t total, const std::function<void()>& emit) {
  std::lock_guard guard(lock_);
  if (decideLocked(done, total)) emit();
}

bool StepThrottler::decideLocked(std::int64_t done, std::int64_t total) {
  if (finished_) return false;
  const auto now = clock_();
  if (done == total) {
    finished_ = true;
    last_ = now;
    return true;
  }
  // No step yet: the first always passes (a "long ago" start would overflow the subtraction).
  if (last_ && now - *last_ < interval_) return false;
  // Only passed steps move last_: with 80 ms, steps at 0, 50 and 90 ms pass, drop and pass.
  last_ = now;
  return true;
}

}  // namespace veltrim
