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

void RepeatingTimer::start(std::chrono::steady_clock::duration period, Executor executor, Job job) {
  if (started_) return;
  started_ = true;
  ticker_ = std::thread([state = state_, period, executor = std::move(executor), job = std::move(job)] {
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock guard(state->lock);
    for (;;) {
      if (state->wake.wait_until(guard, next, [&] { return state->cancelled; })) return;
      if (!state->pending) {
        state->pending = true;
        guard.unlock();
        executor([state, job] {
          {
            std::lock_guard running(state->lock);
            state->pending = false;
            if (state->cancelled) return;
          }
          job();
        });
        guard.lock();
      }
      // Ticks missed while the thread was held up are not made up for: the next one keeps the grid.
      const auto now = std::chrono::steady_clock::now();
      next += period;
      if (next <= now) next += ((now - next) / period + 1) * period;
    }
  });
}

void RepeatingTimer::cancel() {
  {
    std::lock_guard guard(state_->lock);
    state_->cancelled = true;
  }
  state_->wake.notify_all();
  if (ticker_.joinable()) {
    // A job run inline by its executor may cancel its own timer; its thread then ends on its own.
    if (ticker_.get_id() == std::this_thread::get_id()) {
      ticker_.detach();
    } else {
      ticker_.join();
    }
  }
  started_ = true;
}

}  // namespace veltrim
