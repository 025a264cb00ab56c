// The progress throttle: how many steps of a fast run reach the page, from one worker and from
// several, with a clock the test moves.
#include "facewindow/StepThrottler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// Each reading moves the time on by `step`: 1000 readings of 0.5 ms span half a second.
struct TickingClock {
  explicit TickingClock(TimePoint start, microseconds step = microseconds(500)) : start(start), step(step) {}
  StepThrottler::Clock clock() {
    return [this] { return start + step * ticks.fetch_add(1); };
  }
  TimePoint start;
  microseconds step;
  std::atomic<std::int64_t> ticks{0};
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<StepThrottler>(StepThrottler::Clock)> make;
  milliseconds interval;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"load", [](auto clock) { return std::make_unique<LoadThrottler>(clock); }, milliseconds(80)},
      {"progress", [](auto clock) { return std::make_unique<ProgressThrottler>(clock); }, milliseconds(80)},
      {"export", [](auto clock) { return std::make_unique<ExportThrottler>(clock); }, milliseconds(60)}};
  return all;
}

TEST(StepThrottlerTest, AThousandStepsInHalfASecondGiveTheFirstOnePerIntervalAndTheLast) {
  // A clock at its zero point: a throttler that started from "long ago" would overflow here.
  for (const TimePoint start : {TimePoint{}, TimePoint{} + std::chrono::hours(24 * 365)}) {
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(kind.name);
      TickingClock time(start);
      auto throttler = kind.make(time.clock());
      std::vector<std::int64_t> passed;
      std::vector<TimePoint> at;
      for (std::int64_t done = 1; done <= 1000; ++done) {
        const TimePoint now = time.start + time.step * time.ticks.load();
        if (throttler->shouldEmit(done, 1000)) {
          passed.push_back(done);
          at.push_back(now);
        }
      }
      ASSERT_GE(passed.size(), 2u);
      EXPECT_EQ(passed.front(), 1);
      EXPECT_EQ(passed.back(), 1000);
      EXPECT_LE(passed.size(), 2u + milliseconds(500) / kind.interval);
      for (std::size_t i = 1; i + 1 < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], kind.interval) << "step " << passed[i];
    }
  }
  TickingClock time(TimePoint{});
  ProgressThrottler search(time.clock());
  int events = 0;
  for (std::int64_t done = 1; done <= 1000; ++done) events += search.shouldEmit(done, 1000) ? 1 : 0;
  EXPECT_LE(events, 8);
}

TEST(StepThrottlerTest, FourWorkersAtOnceStillGiveAtMostEightAndEndWithTheDoneStep) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    TickingClock time(TimePoint{});
    ProgressThrottler throttler(time.clock());
    std::atomic<std::int64_t> next{0};
    std::vector<std::int64_t> events;  // appended under the throttler's lock
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&] {
        for (std::int64_t done = ++next; done <= 1000; done = ++next)
          throttler.emitIfDue(done, 1000, [&events, done] { events.push_back(done); });
      });
    }
    for (std::thread& worker : workers) worker.join();
    ASSERT_GE(events.size(), 2u);
    EXPECT_LE(events.size(), 8u);
    EXPECT_EQ(events.back(), 1000);
  }
}

TEST(StepThrottlerTest, NothingPassesAfterTheDoneStep) {
  ProgressThrottler throttler([] { return TimePoint{}; });
  EXPECT_TRUE(throttler.shouldEmit(3, 3));
  EXPECT_FALSE(throttler.shouldEmit(2, 3));  // a worker that reports late
  EXPECT_FALSE(throttler.shouldEmit(3, 3));
}

TEST(StepThrottlerTest, AStepLetThroughIsSentBeforeTheNextOneIsDecided) {
  // Worker A's step 999 passes and is being sent; worker B's done step must wait for it, or the
  // page would see 999 after 1000.
  TickingClock time(TimePoint{}, std::chrono::seconds(1));
  ProgressThrottler throttler(time.clock());
  std::mutex lock;
  std::condition_variable changed;
  bool aSending = false;
  bool releaseA = false;
  std::vector<std::int64_t> sent;
  std::thread a([&] {
    throttler.emitIfDue(999, 1000, [&] {
      std::unique_lock guard(lock);
      aSending = true;
      changed.notify_all();
      changed.wait_for(guard, std::chrono::seconds(5), [&] { return releaseA; });
      sent.push_back(999);
    });
  });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return aSending; }));
  }
  std::thread b([&] {
    throttler.emitIfDue(1000, 1000, [&] {
      std::lock_guard guard(lock);
      sent.push_back(1000);
    });
  });
  std::this_thread::sleep_for(milliseconds(50));  // give B the chance to overtake
  {
    std::lock_guard guard(lock);
    releaseA = true;
    changed.notify_all();
  }
  a.join();
  b.join();
  EXPECT_EQ(sent, (std::vector<std::int64_t>{999, 1000}));
}

}  // namespace
}  // namespace veltrim
