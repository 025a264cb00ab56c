#pragma once
// A fixed set of threads that run queued jobs as they come; jobs still queued when the pool is
// destroyed are dropped, running ones are waited for.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrim {

class WorkPool {
 public:
  explicit WorkPool(std::size_t threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(std::function<void()> job);

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;  // guarded by lock
    bool stopping = false;                   // guarded by lock
  };
  static void work(State& state);

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

/// One thread running jobs one at a time in the order they were posted (the window's rpc queue).
class SerialQueue {
 public:
  SerialQueue() : pool_(1) {}
  void post(std::function<void()> job) { pool_.post(std::move(job)); }

 private:
  WorkPool pool_;
};

/// Posts a job to an executor (e.g. a SerialQueue) at a fixed period, first one period after
/// start. Ticks coalesce: while the last posted job has not run yet (the queue is busy) no further
/// one is posted, so a long job is followed by one job, not by a pile of them. After cancel() (or
/// destruction) no job starts any more, also none already posted.
class RepeatingTimer {
 public:
  using Job = std::function<void()>;
  using Executor = std::function<void(Job)>;

  RepeatingTimer() = default;
  ~RepeatingTimer() { cancel(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  /// Starts the ticks; a timer runs once: a second start, or one after cancel(), does nothing.
  void start(std::chrono::steady_clock::duration period, Executor executor, Job job);
  /// Stops the ticks and waits for the ticking thread; a job running on the executor finishes.
  void cancel();

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;  // guarded by lock
    bool pending = false;    // a posted job has not started yet; guarded by lock
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread ticker_;
  bool started_ = false;
};

}  // namespace veltrim
