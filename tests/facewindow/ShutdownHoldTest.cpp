// The shutdown hold: a close asked for while an install or a file copy runs happens after it,
// and the main thread keeps handling what the work posts to it meanwhile.
#include "facewindow/ShutdownHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace veltrim {
namespace {

using namespace std::chrono_literals;

// The main thread's queue: the test thread plays the main thread and runs what is posted.
class MainQueue {
 public:
  void post(ShutdownHold::Task task) {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  /// Runs the next task; false when none came within `wait`.
  bool runOne(std::chrono::milliseconds wait = 5000ms) {
    ShutdownHold::Task task;
    {
      std::unique_lock guard(lock_);
      if (!wake_.wait_for(guard, wait, [&] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  ShutdownHold::Poster poster() {
    return [this](ShutdownHold::Task task) { post(std::move(task)); };
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ShutdownHold::Task> tasks_;
};

TEST(ShutdownHoldTest, WithNoWorkTheCloseRunsAtOnceAndOnlyOnce) {
  MainQueue main;
  ShutdownHold hold(main.poster());
  int closes = 0;
  hold.closeWhenIdle([&] { ++closes; });
  hold.closeWhenIdle([&] { ++closes; });
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(hold.closing());
  EXPECT_FALSE(hold.enter().has_value());  // no new work starts once closing
}

TEST(ShutdownHoldTest, TheCloseWaitsForTheLastGuardWhileTheMainThreadRunsWhatTheWorkPosts) {
  MainQueue main;
  ShutdownHold hold(main.poster());
  std::atomic<bool> workEnded{false};
  bool closedAfterWork = false;
  int closes = 0;
  std::mutex lock;
  std::condition_variable changed;
  bool closeAsked = false;

  auto first = hold.enter();
  auto second = hold.enter();
  ASSERT_TRUE(first && second);
  // An install: reports progress through the main thread and waits until it was shown there.
  std::thread install([&, guard = std::move(*first)]() mutable {
    {
      std::unique_lock wait(lock);
      changed.wait_for(wait, 5s, [&] { return closeAsked; });
    }
    for (int step = 0; step < 3; ++step) {
      std::mutex shownLock;
      std::condition_variable shownChanged;
      bool shown = false;
      main.post([&] {
        std::lock_guard g(shownLock);
        shown = true;
        shownChanged.notify_all();
      });
      std::unique_lock wait(shownLock);
      shownChanged.wait_for(wait, 5s, [&] { return shown; });
    }
    workEnded = true;
    { ShutdownHold::Guard leaving = std::move(guard); }
  });
  second.reset();  // other work that ended before the close

  hold.closeWhenIdle([&] {
    ++closes;
    closedAfterWork = workEnded.load();
  });
  EXPECT_EQ(closes, 0);  // held back, and the call did not wait for the work
  {
    std::lock_guard g(lock);
    closeAsked = true;
    changed.notify_all();
  }
  while (closes == 0 && main.runOne()) {
  }
  install.join();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(closedAfterWork);
}

}  // namespace
}  // namespace veltrim
