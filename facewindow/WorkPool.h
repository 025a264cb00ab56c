#pragma once
// A fixed set of threads that run queued jobs as they come; jobs still queued when the pool is
// destroyed are dropped, running ones are waited for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by lock_
  bool stopping_ = false;                   // guarded by lock_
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
