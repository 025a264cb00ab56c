#pragma once
// Keeps the window's shutdown back while work that must not be cut runs (an install swapping the
// plug-in's files, an export copying a file). The work holds a guard; a close asked for meanwhile
// is remembered and runs on the main thread once the last guard is gone. The main thread never
// waits for the work, so work that posts to the main thread cannot deadlock the close.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace veltrim {

class ShutdownHold {
 public:
  using Task = std::function<void()>;
  using Poster = std::function<void(Task)>;

  /// `toMain` queues a task on the main thread (callable from any thread).
  explicit ShutdownHold(Poster toMain);

  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard();

   private:
    friend class ShutdownHold;
    struct State;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  /// A guard for work about to start; none once the close was asked for (the work then does not
  /// start). Any thread.
  std::optional<Guard> enter();

  /// On the main thread: runs `close` now when no guard is held, otherwise once the last one is
  /// released (posted to the main thread). Later calls are ignored.
  void closeWhenIdle(Task close);

  bool closing() const;

 private:
  std::shared_ptr<Guard::State> state_;
};

}  // namespace veltrim
