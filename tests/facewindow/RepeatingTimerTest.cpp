// The repeating timer behind the window's live watch: it ticks until cancelled, and a busy queue
// gets one waiting job, not a pile of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "facewindow/WorkPool.h"

namespace veltrim {
namespace {

using namespace std::chrono_literals;

// A queue that runs nothing until told: a window whose rpc queue is held by a long method.
class HeldQueue {
 public:
  RepeatingTimer::Executor executor() {
    return [this](RepeatingTimer::Job job) {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
    };
  }
  std::vector<RepeatingTimer::Job> take() {
    std::lock_guard guard(lock_);
    return std::exchange(jobs_, {});
  }

 private:
  std::mutex lock_;
  std::vector<RepeatingTimer::Job> jobs_;
};

TEST(RepeatingTimer, TicksOnTheQueueUntilCancelled) {
  SerialQueue queue;
  std::atomic<int> ticks{0};
  RepeatingTimer timer;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> first{};
  timer.start(
      20ms, [&](RepeatingTimer::Job job) { queue.post(std::move(job)); },
      [&] {
        if (ticks++ == 0) first = std::chrono::steady_clock::now() - start;
      });
  timer.start(
      1ms, [&](RepeatingTimer::Job job) { queue.post(std::move(job)); }, [&] { ticks += 1000; });
  while (ticks < 3) std::this_thread::sleep_for(5ms);
  timer.cancel();
  const int atCancel = ticks;
  std::this_thread::sleep_for(80ms);
  EXPECT_LE(ticks, atCancel + 1) << "at most the job already running";
  EXPECT_LT(ticks, 1000) << "a second start does nothing";
  EXPECT_GE(first.load(), 20ms) << "the first tick comes one period after the start";
}

// The jobs that come within two seconds, and then those that come while they wait 100 ms more.
std::vector<RepeatingTimer::Job> waitForJobs(HeldQueue& queue) {
  std::vector<RepeatingTimer::Job> jobs;
  for (int i = 0; i < 400 && jobs.empty(); ++i) {
    std::this_thread::sleep_for(5ms);
    jobs = queue.take();
  }
  std::this_thread::sleep_for(100ms);  // some twenty periods
  for (RepeatingTimer::Job& job : queue.take()) jobs.push_back(std::move(job));
  return jobs;
}

TEST(RepeatingTimer, ABusyQueueGetsOneWaitingJob) {
  HeldQueue queue;
  int ticks = 0;
  RepeatingTimer timer;
  timer.start(5ms, queue.executor(), [&] { ++ticks; });
  std::vector<RepeatingTimer::Job> waiting = waitForJobs(queue);
  ASSERT_EQ(waiting.size(), 1u);
  waiting[0]();
  EXPECT_EQ(ticks, 1);
  waiting = waitForJobs(queue);
  ASSERT_EQ(waiting.size(), 1u) << "ticking again once the queue ran the job";
  timer.cancel();
  waiting[0]();
  EXPECT_EQ(ticks, 1) << "a job posted before the cancel does not run after it";
}

}  // namespace
}  // namespace veltrim
