#pragma once
// Thins a long run's progress steps out for the page: the first step passes, then at most one per
// interval, and the step whose done equals its total always passes. Steps reported after that one
// (workers finish out of order) are dropped, so the done step is a run's last event. The services
// call it from several workers at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace veltrim {

class StepThrottler {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// `clock` absent: the steady clock.
  StepThrottler(std::chrono::steady_clock::duration interval, Clock clock);

  /// Whether this step is passed on.
  bool shouldEmit(std::int64_t done, std::int64_t total);
  /// Runs `emit` when the step passes, under the same lock as the decision, so the passed steps
  /// leave in the order they were let through.
  void emitIfDue(std::int64_t done, std::int64_t total, const std::function<void()>& emit);

 private:
  bool decideLocked(std::int64_t done, std::int64_t total);

  const std::chrono::steady_clock::duration interval_;
  const Clock clock_;
  std::mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> last_;  // none before the first step; guarded by lock_
  bool finished_ = false;                                      // the done step passed; guarded by lock_
};

/// "loadGroupFolder"'s progress.
class LoadThrottler final : public StepThrottler {
 public:
  explicit LoadThrottler(Clock clock = {}) : StepThrottler(std::chrono::milliseconds(80), std::move(clock)) {}
};

/// "startSearch"'s progress.
class ProgressThrottler final : public StepThrottler {
 public:
  explicit ProgressThrottler(Clock clock = {}) : StepThrottler(std::chrono::milliseconds(80), std::move(clock)) {}
};

/// "exportToFinder"'s progress.
class ExportThrottler final : public StepThrottler {
 public:
  explicit ExportThrottler(Clock clock = {}) : StepThrottler(std::chrono::milliseconds(60), std::move(clock)) {}
};

}  // namespace veltrim
