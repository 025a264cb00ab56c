#include "facewindow/WorkPool.h"

#include <algorithm>

namespace veltrim {

WorkPool::WorkPool(std::size_t threads) : state_(std::make_shared<State>()) {
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    threads_.emplace_back([state = state_] { work(*state); });
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    state_->jobs.clear();
  }
  state_->wake.notify_all();
  for (std::thread& thread : threads_) {
    // A job may hold the last reference to the pool's owner; its thread then ends on its own
    // (the shared state outlives the pool).
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void WorkPool::post(std::function<void()> job) {
  {
    std::lock_guard guard(state_->lock);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

void WorkPool::work(State& state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(state.lock);
      state.wake.wait(guard, [&] { return state.stopping || !state.jobs.empty(); });
      if (state.stopping) return;
      job = std::move(state.jobs.front());
      state.jobs.pop_front();
    }
    job();
  }
}

}  // namespace veltrim
