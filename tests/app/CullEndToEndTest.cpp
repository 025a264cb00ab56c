// The built tool on a cull of real and generated photos: two bursts of guests cut from
// public-domain photos, 30 s apart, each with one frame out of focus; the source photos
// themselves; a video, a missing file and a text file named .jpg.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::readFile;
using testing::runProcess;
using testing::TempDir;

class CullEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = runProcess("/usr/bin/python3",
                           {std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sample_photos.py", dir.path().string(),
                            "--extras", "--width", "1200", "--height", "800"});
    ASSERT_EQ(made.status, 0) << made.err;
    request = json::decode<CullerRequest>(readFile(dir.file("request.json")));
  }

  testing::ProcessResult cull(const std::string& output, const std::string& input = "request.json") const {
    return runProcess(testing::cliPath(), {"--mode", "cull", "--input", dir.file(input), "--output", output}, {},
                      std::chrono::seconds(300), {"XDG_CACHE_HOME=" + dir.file("cache")});
  }

  std::string cacheFile() const {
    return dir.file("cache/com.morvane.lr.veltrim/Veltrim/checkin_features_v2.plist");
  }

  const PhotoInput& input(const std::string& id) const {
    for (const auto& p : request.photos)
      if (p.localId == id) return p;
    throw std::runtime_error("no photo " + id);
  }

  TempDir dir;
  CullerRequest request;
};

TEST_F(CullEndToEnd, CutsTheBurstsPicksSharpFramesAndServesARerunFromTheCache) {
  const auto first = cull(dir.file("first.json"));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const auto response = json::decode<CullerResponse>(readFile(dir.file("first.json")));

  // Two bursts of four frames, then the three source photos, 30 s apart: five turns.
  ASSERT_EQ(response.clusters.size(), 5u);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const TurnCluster& turn = response.clusters[b];
    EXPECT_EQ(turn.clusterId, b + 1);
    EXPECT_EQ(turn.photoCount, 4);
    ASSERT_EQ(turn.topPhotoIds.size(), 2u);
    const std::string blurred = "b" + std::to_string(b + 1) + "f2";
    for (const auto& id : turn.topPhotoIds) {
      EXPECT_EQ(id.substr(0, 2), "b" + std::to_string(b + 1));
      EXPECT_NE(id, blurred);
    }
  }
  for (int k = 2; k < 5; ++k) EXPECT_EQ(response.clusters[k].topPhotoIds, std::vector<std::string>{"real" + std::to_string(k - 1)});

  std::map<std::string, PhotoAnalysis> byId;
  for (const auto& r : response.results) byId[r.localId] = r;
  ASSERT_EQ(byId.size(), request.photos.size());
  EXPECT_EQ(byId["b1f2"].decision, PhotoDecision::neutral);
  EXPECT_LT(byId["b1f2"].sharpnessScore, byId["b1f1"].sharpnessScore);
  EXPECT_EQ(byId["video"].skipReason, "video_skipped");
  EXPECT_EQ(byId["missing"].skipReason, "file_not_found: " + input("missing").filePath);
  EXPECT_EQ(byId["text"].skipReason, "unsupported_format: " + input("text").filePath);
  // Turn members first, in turn order, then the skipped photos with the video in front.
  EXPECT_EQ(response.results[11].localId, "video");
  for (std::size_t i = 0; i < 11; ++i) EXPECT_NE(response.results[i].decision, PhotoDecision::skipped);

  const RunSummary& s = response.summary;
  EXPECT_EQ(s.totalInput, 14);
  EXPECT_EQ(s.processedCount, 11);
  EXPECT_EQ(s.skippedCount, 3);
  EXPECT_EQ(s.clusterCount, 5);
  EXPECT_EQ(s.topSelectedCount, 7);

  // The rerun must not load the generated photos: overwrite each with bytes of the same length
  // and put its modification time back, so only the cache can still answer for it.
  struct stat cacheBefore {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &cacheBefore), 0);
  for (const auto& p : request.photos) {
    if (p.localId[0] != 'b') continue;
    struct stat info {};
    ASSERT_EQ(::stat(p.filePath.c_str(), &info), 0);
    std::ofstream(p.filePath, std::ios::binary | std::ios::trunc) << std::string(static_cast<std::size_t>(info.st_size), 'x');
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.filePath.c_str(), times, 0), 0);
  }
  const auto second = cull(dir.file("second.json"));
  ASSERT_EQ(second.status, 0) << second.err;
  auto again = json::decode<CullerResponse>(readFile(dir.file("second.json")));
  again.elapsedSeconds = response.elapsedSeconds;
  // The skipped photos after the video come in the order their analyses finished.
  auto sortTail = [](CullerResponse& r) {
    std::sort(r.results.begin() + 12, r.results.end(), [](const auto& a, const auto& b) { return a.localId < b.localId; });
  };
  auto expected = response;
  sortTail(expected);
  sortTail(again);
  EXPECT_EQ(again, expected);
  struct stat cacheAfter {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &cacheAfter), 0);
  EXPECT_EQ(cacheAfter.st_ino, cacheBefore.st_ino);  // every photo hit: the cache was not rewritten
}

TEST_F(CullEndToEnd, TwoCullsAtOnceOnOneCacheKeepBothRunsPhotos) {
  // The event's photos shared out between two culls that run at the same time; each reads the
  // (empty) cache before the other has saved.
  CullerRequest halves[2] = {request, request};
  halves[0].photos.clear();
  halves[1].photos.clear();
  for (std::size_t i = 0; i < request.photos.size(); ++i) halves[i % 2].photos.push_back(request.photos[i]);
  dir.write("first-half.json", json::encodeCompact(json::toJson(halves[0])));
  dir.write("second-half.json", json::encodeCompact(json::toJson(halves[1])));
  testing::ProcessResult results[2];
  std::thread other([&] { results[1] = cull(dir.file("second.json"), "second-half.json"); });
  results[0] = cull(dir.file("first.json"), "first-half.json");
  other.join();
  ASSERT_EQ(results[0].status, 0) << results[0].err;
  ASSERT_EQ(results[1].status, 0) << results[1].err;

  // Every photo either run measured is in the cache: a cull of all of them measures none and so
  // does not rewrite it.
  struct stat before {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &before), 0);
  const auto whole = cull(dir.file("whole.json"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  struct stat after {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the rerun measured photos that one of the two runs had measured";
  EXPECT_EQ(json::decode<CullerResponse>(readFile(dir.file("whole.json"))).summary.processedCount, 11);
}

TEST_F(CullEndToEnd, AModelThatDoesNotLoadIsReportedWhenAskedAndOnlyThen) {
  // A detector folder whose network is not one: the cull goes on without the detector.
  const std::string broken = dir.file("broken/SportsDetector.mlmodelc");
  dir.write("broken/SportsDetector.mlmodelc/model.onnx", "not a network");
  CullerRequest two = request;
  two.photos.resize(2);
  dir.write("two.json", json::encodeCompact(json::toJson(two)));
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir.file(asked ? "cache-asked" : "cache"),
                                    "SPORTS_DETECTOR_MODEL_PATH=" + broken};
    if (asked) env.push_back("VELTRIM_REPORT_LOAD_FAILURES=1");
    const auto r = runProcess(testing::cliPath(),
                              {"--mode", "cull", "--input", dir.file("two.json"), "--output", dir.file("out.json")}, {},
                              std::chrono::seconds(300), env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (asked) {
      EXPECT_NE(r.err.find("could not load " + broken + ": "), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace veltrim
