// The built tool killed (SIGKILL) while it analyses, while it saves the feature cache and while it
// writes the response, at moments drawn from a seeded sequence. Whenever it dies, the response is
// absent, the earlier one or the complete new one, and the cache is the earlier or the new file and
// readable; the next run serves every photo the cache holds from it, and the temporaries of killed
// writers are gone after that run's writes.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "culling/CheckinFeatureCache.h"
#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "platform/json/JsonCodec.h"
#include "platform/plist/BinaryPlist.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::readFile;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 40;
constexpr int kChangedPerRound = 8;  // photos whose files change before each round: misses
constexpr int kRounds = 9;  // three kills at each of the three moments
constexpr std::uint32_t kSeed = 1405;
constexpr auto kRunLimit = std::chrono::seconds(60);

enum class Moment { analysis, cacheSave, responseWrite };

struct Photo {
  std::string path;
  std::string bytes;
  time_t mtime = 0;
};

std::string contents(const std::string& path) {
  return std::filesystem::exists(path) ? readFile(path) : std::string();
}

/// Hidden entries in `folder`: temporaries of writers that were killed.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
  return found;
}

/// Waits until a hidden entry (a writer's temporary) is created in the watched folder or the
/// process has ended; true for the first.
bool awaitTemporary(int watch, testing::RunningProcess& process) {
  const auto deadline = Clock::now() + kRunLimit;
  alignas(inotify_event) char buffer[4096];
  while (process.running() && Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && event->name[0] == '.') return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

class KilledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool without the model pack beside it: the models are not what is tested here, and
    // with them one small photo's analysis takes a second instead of a few milliseconds.
    std::filesystem::create_directories(dir.path() / "tool/bin");
    tool = dir.file("tool/bin/veltrim-cli");
    std::error_code notLinked;
    std::filesystem::create_hard_link(testing::cliPath(), tool, notLinked);
    if (notLinked) std::filesystem::copy_file(testing::cliPath(), tool);

    std::filesystem::create_directories(dir.path() / "photos");
    std::filesystem::create_directories(dir.path() / "out");
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      Photo photo;
      photo.bytes = testing::makeJpeg({.width = 120, .height = 80, .noise = true});
      photo.path = dir.write(std::string("photos/") + name, photo.bytes);
      photos.push_back(photo);
      stamp(i, 1'700'000'000);
      request.photos.push_back(PhotoInput{"p" + std::to_string(i), photo.path, name, 1000.0 + 2.0 * i, 0, false});
    }
    requestPath = dir.write("request.json", json::encodeCompact(json::toJson(request)));
    signature = CheckinFeatureCache::makeConfigSignature(request.config.analysisMaxPixelSize, request.config.quality,
                                                         request.config.grouping.enabled);
  }

  std::unique_ptr<testing::RunningProcess> startCull() const {
    return std::make_unique<testing::RunningProcess>(
        tool, std::vector<std::string>{"--mode", "cull", "--input", requestPath, "--output", responseFile()},
        dir.path().string(), std::vector<std::string>{"XDG_CACHE_HOME=" + dir.file("cache")});
  }

  std::string cacheFolder() const { return dir.file("cache/com.morvane.lr.veltrim/Veltrim"); }
  std::string cacheFile() const { return cacheFolder() + "/checkin_features_v2.plist"; }
  std::string responseFile() const { return dir.file("out/response.json"); }

  void stamp(int i, time_t seconds) {
    photos[i].mtime = seconds;
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photos[i].path.c_str(), times, 0), 0);
  }

  /// Overwrites (or restores) a photo's bytes keeping its size and modification time, so that only
  /// the cache can still answer for it.
  void replaceBytes(int i, const std::string& bytes) {
    std::ofstream(photos[i].path, std::ios::binary | std::ios::trunc) << bytes;
    stamp(i, photos[i].mtime);
  }

  /// The photos the cache file holds valid features for.
  std::set<int> servable() const {
    CheckinFeatureCache cache(cacheFile());
    std::set<int> held;
    for (int i = 0; i < kPhotos; ++i) {
      const auto stat = CheckinFeatureCache::fileStat(photos[i].path);
      if (stat && cache.lookup(photos[i].path, signature, *stat)) held.insert(i);
    }
    return held;
  }

  TempDir dir;
  std::string tool;
  std::vector<Photo> photos;
  CullerRequest request;
  std::string requestPath;
  std::string signature;
};

TEST_F(KilledRun, LeavesEarlierOrCompleteFilesAndTheNextRunServesTheCache) {
  const auto testStart = Clock::now();
  const auto first = startCull()->wait(kRunLimit);
  ASSERT_EQ(first.status, 0) << first.err;
  const double perPhotoMs = std::chrono::duration<double, std::milli>(Clock::now() - testStart).count() / kPhotos;
  std::set<int> all;
  for (int i = 0; i < kPhotos; ++i) all.insert(i);
  ASSERT_EQ(servable(), all);

  std::mt19937 random(kSeed);
  std::vector<int> order(kPhotos);
  std::iota(order.begin(), order.end(), 0);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::shuffle(order.begin(), order.end(), random);
    const std::set<int> changed(order.begin(), order.begin() + kChangedPerRound);
    for (int i : changed) stamp(i, 1'700'000'000 + 10 * (round + 1));
    if (round % 2 == 1) std::filesystem::remove(responseFile());
    const std::string cacheBefore = readFile(cacheFile());
    const std::string responseBefore = contents(responseFile());

    // Kill: after a share of the analyses, or a few milliseconds after a write has created its
    // temporary.
    const auto moment = static_cast<Moment>(round % 3);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const std::string watched = moment == Moment::cacheSave ? cacheFolder() : dir.file("out");
    ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_CREATE), 0);
    double delayMs = 0;
    auto run = startCull();
    if (moment == Moment::analysis) {
      delayMs = std::uniform_real_distribution<>(0.1, 0.9)(random) * perPhotoMs * kChangedPerRound;
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
    } else {
      delayMs = std::uniform_real_distribution<>(0, moment == Moment::cacheSave ? 3 : 1)(random);
      if (awaitTemporary(watch, *run)) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
    }
    const bool killedRunning = run->running();
    run->kill();
    ::close(watch);

    // The response: as it was (absent or earlier), or complete.
    const std::string response = contents(responseFile());
    const bool newResponse = response != responseBefore;
    if (newResponse) {
      EXPECT_EQ(json::decode<CullerResponse>(response).summary.totalInput, kPhotos);
    }
    // The cache: as it was, or the new file, and readable either way.
    const std::string cache = readFile(cacheFile());
    const bool newCache = cache != cacheBefore;
    using Entries = std::map<std::string, CachedCheckinPhotoFeatures>;
    EXPECT_NO_THROW(json::fromJson<Entries>(plist::decodeBinary(cache)));
    std::set<int> expected = all;
    if (!newCache)
      for (int i : changed) expected.erase(i);
    const std::set<int> served = servable();
    EXPECT_EQ(served, expected) << (newCache ? "new cache" : "earlier cache");

    std::vector<std::string> left = leftovers(cacheFolder());
    const std::size_t leftBesideCache = left.size();
    for (const std::string& path : leftovers(dir.file("out"))) left.push_back(path);
    static const char* const names[] = {"analysing", "saving the cache", "writing the response"};
    std::string outcome = std::string(killedRunning ? "killed " : "finished before the kill, ") + names[round % 3] +
                          (newCache ? ": cache new" : ": cache earlier") +
                          (newResponse ? ", response new" : responseBefore.empty() ? ", response absent" : ", response earlier");
    if (leftBesideCache > 0) outcome += ", cache's temporary left";
    if (left.size() > leftBesideCache) outcome += ", response's temporary left";
    ++outcomes[outcome];
    std::printf("round %2d, %5.1f ms: %s\n", round, delayMs, outcome.c_str());

    // A minute later, as far as the leftovers can tell: the next run's writes must remove them.
    for (const std::string& path : left) {
      const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
    }

    // The next run must answer for the photos the cache holds without reading them.
    for (int i : served) replaceBytes(i, std::string(photos[i].bytes.size(), 'x'));
    const auto next = startCull()->wait(kRunLimit);
    for (int i : served) replaceBytes(i, photos[i].bytes);
    ASSERT_EQ(next.status, 0) << next.err;
    const auto answered = json::decode<CullerResponse>(readFile(responseFile()));
    EXPECT_EQ(answered.summary.totalInput, kPhotos);
    EXPECT_EQ(answered.summary.skippedCount, 0) << "a photo the cache held was read again";
    EXPECT_EQ(servable(), all);
    EXPECT_EQ(leftovers(dir.file("out")), std::vector<std::string>{});
    if (served == all) {
      EXPECT_EQ(readFile(cacheFile()), cache) << "every photo hit: nothing to save";
    } else {
      EXPECT_EQ(leftovers(cacheFolder()), std::vector<std::string>{});
    }
  }
  for (const auto& [outcome, count] : outcomes) std::printf("%2d x %s\n", count, outcome.c_str());
  std::printf("whole test %.1f s\n", std::chrono::duration<double>(Clock::now() - testStart).count());
}

}  // namespace
}  // namespace veltrim
