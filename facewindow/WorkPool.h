#pragma once
// A fixed set of threads that run queued jobs as they come; jobs still queued when the pool is
// destroyed are dropped, running ones are waited for.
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

}  // namespace veltrim
