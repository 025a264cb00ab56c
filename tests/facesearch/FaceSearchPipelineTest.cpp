// The face search's rules on scripted faces whose similarities to the targets are chosen: the
// target axes e0 (A) and e1 (B), each face's embedding leaning towards them by the given amounts.
#include "facesearch/FaceSearchPipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "facesearch/FaceMatching.h"
#include "tests/facesearch/ScriptedFaceReader.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::axis;
using testing::faceWith;
using testing::ScriptedFaceReader;
using testing::ScriptedPhoto;
using testing::TempDir;

FaceSearchPersonTarget target(std::string id, std::vector<std::vector<float>> embeddings) {
  return FaceSearchPersonTarget{id, "Person " + id, std::move(embeddings), std::nullopt};
}

// With the index off, a run leaves no file behind and is not answered from an earlier one. The
// fields not set here keep their defaults, which the expected tiers below depend on.
FaceSearchConfig noIndex(std::string mode = "individual") {
  FaceSearchConfig config;
  config.mode = std::move(mode);
  config.useCache = false;
  return config;
}

// One photo per entry of `facesPerPhoto`, named p0.jpg, p1.jpg, ...
struct Search {
  // Reader and request stay together over several calls of run(), so the reader's counters add up
  // from one run to the next.
  ScriptedFaceReader reader;
  FaceSearchRequest request;

  Search(FaceSearchConfig config, std::vector<FaceSearchPersonTarget> targets,
         const std::vector<std::vector<IndexedFaceRecord>>& facesPerPhoto) {
    request.config = std::move(config);
    request.targets = std::move(targets);
    for (std::size_t i = 0; i < facesPerPhoto.size(); ++i) {
      // No such files are needed on disk: the scripted reader looks a photo up by its path. The
      // ids are "id0", "id1" and so on.
      const std::string path = "/photos/p" + std::to_string(i) + ".jpg";
      reader.photos[path] = ScriptedPhoto{640, 480, facesPerPhoto[i], std::nullopt};
      request.photos.emplace_back("id" + std::to_string(i), path);
    }
  }
  FaceSearchResponse run() { return FaceSearchPipeline::search(request, reader); }
};

// Returns a pointer into `r.matches`, valid only as long as that response lives, or null if the
// pair has no match.
const FaceSearchMatchItem* matchOf(const FaceSearchResponse& r, const std::string& photoId, const std::string& person) {
  for (const auto& m : r.matches)
    if (m.photoId == photoId && m.personId == person) return &m;
  return nullptr;
}

TEST(FaceSearchGroupMode, GradesByMarginAnchorAndThreshold) {
  struct Case {
    const char* name;
    std::vector<std::vector<IndexedFaceRecord>> photos;
    std::string expectedTier;  // of photo 0's match to A; empty: no match
    double expectedMargin;
  };
  // Only photo 0 is checked; a second photo is there to give A an anchor or to fail to. In the
  // fourth to sixth rows photo 0 stays the same: 0.45 is over the threshold 0.4 and the margin
  // 0.35 over 0.06, so the anchor alone decides. A face at 0.55 with A anchors A only if A is its
  // best person.
  const std::vector<Case> cases = {
      {"A 0.6 / B 0.58: margin 0.02 is below 0.06", {{faceWith(0, {0.6, 0.58})}}, "maybe", 0.02},
      {"A 0.6 / B 0.5: margin 0.1 passes", {{faceWith(0, {0.6, 0.5})}}, "sure", 0.1},
      {"A 0.6 / B -0.3: the runner-up counts from 0", {{faceWith(0, {0.6, -0.3})}}, "sure", 0.6},
      {"A 0.45 alone: A never reaches the anchor 0.5", {{faceWith(0, {0.45, 0.1})}}, "maybe", 0.35},
      {"A 0.45, and a face elsewhere best with A at 0.55",
       {{faceWith(0, {0.45, 0.1})}, {faceWith(0, {0.55, 0.0})}}, "sure", 0.35},
      {"A 0.45, and a face at 0.55 with A whose best is B at 0.7",
       {{faceWith(0, {0.45, 0.1})}, {faceWith(0, {0.55, 0.7})}}, "maybe", 0.35},
      {"A 0.45 anchored, but margin 0.03", {{faceWith(0, {0.45, 0.42})}, {faceWith(0, {0.55, 0.0})}}, "maybe", 0.03},
      {"best below the floor 0.26 is dropped", {{faceWith(0, {0.25, 0.1})}}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search s(noIndex("group"), {target("A", {axis(0)}), target("B", {axis(1)})}, c.photos);
    const FaceSearchResponse r = s.run();
    const FaceSearchMatchItem* m = matchOf(r, "id0", "A");
    if (c.expectedTier.empty()) {
      EXPECT_EQ(m, nullptr);
      // Without a match there is nothing further to check in this row.
      continue;
    }
    // ASSERT leaves the whole test, not just this row, because `m` is dereferenced next.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->tier, c.expectedTier);
    // The similarities come from float embeddings, so 0.6 - 0.58 is only close to 0.02.
    EXPECT_NEAR(m->margin, c.expectedMargin, 1e-4);
    // Holds in the first row too, where B at 0.58 is itself well over the threshold.
    EXPECT_EQ(matchOf(r, "id0", "B"), nullptr) << "a face goes to one person only";
  }
}

TEST(FaceSearchModes, GroupOnlyForTheWordGroupInAnyCase) {
  // One face close to both people: individual matching gives it to both, group matching to A only.
  for (const auto& [mode, group] : std::vector<std::pair<std::string, bool>>{
           {"group", true}, {"Group", true}, {"GROUP", true}, {"groups", false}, {"", false}, {"individual", false}}) {
    SCOPED_TRACE("mode '" + mode + "'");
    // Both similarities pass 0.4, so individual matching calls both sure. In a group the margin is
    // 0.6 - 0.58 = 0.02, under 0.06, which leaves A with a maybe.
    Search s(noIndex(mode), {target("A", {axis(0)}), target("B", {axis(1)})}, {{faceWith(0, {0.6, 0.58})}});
    const FaceSearchResponse r = s.run();
    ASSERT_EQ(r.matches.size(), group ? 1u : 2u);
    EXPECT_EQ(matchOf(r, "id0", "A")->tier, group ? "maybe" : "sure");
    if (!group) {
      // Individual matching does not weigh people against each other, so the margin is a fixed 1.0
      // and not the gap of 0.02.
      EXPECT_EQ(matchOf(r, "id0", "B")->margin, 1.0);
    }
  }
}

TEST(FaceSearchModes, OneTargetTwoFaces) {
  // Threshold 0.4, margin below 0.14 (floor 0.26): one candidate, 0.55, margin 1.0, in both modes.
  for (const std::string mode : {"individual", "group"}) {
    SCOPED_TRACE(mode);
    // The second face at 0.41 also passes the threshold, but a person gets one match per photo,
    // from the closest face.
    Search s(noIndex(mode), {target("A", {axis(0)})}, {{faceWith(0, {0.55}), faceWith(1, {0.41})}});
    const FaceSearchResponse r = s.run();
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].faceIndex, 0);
    // A float embedding cannot hold 0.55 exactly; this strict comparison works because
    // similarities are rounded before they are reported.
    EXPECT_DOUBLE_EQ(r.matches[0].similarity, 0.55);
    // With a single target there is no runner-up even in a group, and the margin is then 1.0 and
    // not 0.55.
    EXPECT_EQ(r.matches[0].margin, 1.0);
  }
}

TEST(FaceSearchGrading, FloorGoodShotAndTiers) {
  struct Case {
    const char* name;
    // Together these give the floor below which a face is dropped: threshold minus marginBelow,
    // but at least 0.2. So 0.4 and 0.14 give 0.26, while 0.3 and 0.2 would give 0.1 and are raised
    // to 0.2.
    double threshold, marginBelow;
    IndexedFaceRecord face;
    std::string tier;  // empty: no match
    bool good;
  };
  // Left, top, width and height as parts of the image: the centre is 0.4 + 0.2 / 2 = 0.5 both
  // ways.
  const NormalizedFaceBox centred{0.4, 0.4, 0.2, 0.2};
  // A good shot needs a centre away from the borders and a sharpness of at least 85. A face over
  // the threshold is sure if it is a good shot and mid if not; under the threshold it is a maybe,
  // good shot or not. The box {0.0, 0.4, 0.1, 0.2} has its centre at x = 0.05 and fails, while
  // {0.05, 0.4, 0.1, 0.2} has it at 0.1, which still counts as inside.
  const std::vector<Case> cases = {
      {"0.3 - 0.2 floors at 0.2: 0.15 is dropped", 0.3, 0.2, faceWith(0, {0.15}), "", false},
      {"0.2 itself is kept", 0.3, 0.2, faceWith(0, {0.2}), "maybe", true},
      {"at the threshold: sure", 0.4, 0.14, faceWith(0, {0.4}), "sure", true},
      {"centre x 0.05: mid, not sure", 0.4, 0.14, faceWith(0, {0.7}, {0.0, 0.4, 0.1, 0.2}), "mid", false},
      {"centre x 0.1, the edge itself: sure", 0.4, 0.14, faceWith(0, {0.7}, {0.05, 0.4, 0.1, 0.2}), "sure", true},
      {"centre y 0.95: mid", 0.4, 0.14, faceWith(0, {0.7}, {0.4, 0.9, 0.2, 0.1}), "mid", false},
      {"sharpness 84.9 under 85: mid", 0.4, 0.14, faceWith(0, {0.7}, centred, 84.9), "mid", false},
      {"sharpness 85: sure", 0.4, 0.14, faceWith(0, {0.7}, centred, 85.0), "sure", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new config for each row, so the limits of one row do not carry over to the next.
    FaceSearchConfig config = noIndex();
    config.similarityThreshold = c.threshold;
    config.maybeMarginBelow = c.marginBelow;
    Search s(config, {target("A", {axis(0)})}, {{c.face}});
    const FaceSearchResponse r = s.run();
    if (c.tier.empty()) {
      EXPECT_TRUE(r.matches.empty());
      continue;
    }
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].tier, c.tier);
    EXPECT_EQ(r.matches[0].isGoodShot, c.good);
  }
}

TEST(FaceSearchGrading, RoundsHalvesAwayFromZero) {
  // 2.25 is exact in binary, so this is a true half: 22.5 goes to 23 and gives 2.3, where rounding
  // to even would give 2.2.
  EXPECT_EQ(FaceMatching::roundedTo(2.25, 1), 2.3);
  EXPECT_EQ(FaceMatching::roundedTo(-2.25, 1), -2.3);
  // 0.39996 is written as 0.4 but graded as it is: below the threshold.
  Search s(noIndex(), {target("A", {axis(0)})}, {{faceWith(0, {0.39996}, {0.4, 0.4, 0.2, 0.2}, 2.25)}});
  const FaceSearchResponse r = s.run();
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].sharpness, 2.3);
  EXPECT_EQ(r.matches[0].similarity, 0.4);
  // Graded by the rounded 0.4 the face would have reached the threshold, and with its low
  // sharpness it would have been mid.
  EXPECT_EQ(r.matches[0].tier, "maybe");
}

TEST(FaceSearchTargets, CentreSplitAndDroppedTargets) {
  // Two references at 90 degrees: their centre lies at 45 degrees, so a face there is closer to
  // the centre (1.0) than to either reference (0.707), unless the target splits its embeddings.
  const double r2 = std::sqrt(0.5);
  // The centre of the two axes, brought to unit length, is {0.707, 0.707}, and its product with
  // the same face is 1.0. Split, the face is held against each axis alone and gets 0.707. An
  // absent choice behaves like false.
  for (const auto& [split, expected] : std::vector<std::pair<std::optional<bool>, double>>{
           {std::nullopt, 1.0}, {false, 1.0}, {true, r2}}) {
    SCOPED_TRACE(split ? (*split ? "split" : "not split") : "absent");
    FaceSearchPersonTarget t = target("A", {axis(0), axis(1)});
    t.splitEmbeddings = split;
    Search s(noIndex(), {t}, {{faceWith(0, {r2, r2})}});
    const FaceSearchResponse r = s.run();
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_NEAR(r.matches[0].similarity, expected, 1e-4);
  }
  // Only empty embeddings: the target is dropped; the photos are scanned all the same.
  Search s(noIndex(), {target("A", {{}, {}})}, {{faceWith(0, {0.9})}});
  const FaceSearchResponse r = s.run();
  EXPECT_TRUE(r.matches.empty());
  // The photo counts as scanned and keeps its row although there is nobody left to look for.
  EXPECT_EQ(r.scannedPhotos, 1);
  EXPECT_EQ(r.photos.size(), 1u);
}

TEST(FaceSearchOrder, ByFileNameInBrowserOrderThenSimilarity) {
  // The faces are chosen so that photo 0 matches both people, with another photo's similarity
  // falling between the two.
  Search s(noIndex(), {target("A", {axis(0)}), target("B", {axis(1)})},
           {{faceWith(0, {0.5, 0.7})}, {faceWith(0, {0.9, 0.0})}, {faceWith(0, {0.6, 0.0})}});
  // Photos 0 and 2 share a name on purpose, so that only the similarity can order their matches.
  s.request.photos[0].fileName = "img10.jpg";
  s.request.photos[1].fileName = "IMG2.jpg";
  s.request.photos[2].fileName = "img10.jpg";
  const FaceSearchResponse r = s.run();
  std::vector<std::string> order;
  for (const auto& m : r.matches) order.push_back(m.photoId + ":" + m.personId);
  // Once case is ignored, 2 comes before 10 only if the digits are read as a number. Within
  // "img10.jpg" the order is 0.7, 0.6, 0.5, so the two matches of photo 0 are not kept together.
  EXPECT_EQ(order, (std::vector<std::string>{"id1:A", "id0:B", "id2:A", "id0:A"}));
}

TEST(FaceSearchScan, RowsInRequestOrderWithSkippedPhotosAndProgress) {
  Search s(noIndex(), {target("A", {axis(0)})}, {});
  // Of every five photos the fourth fails in detection and the fifth is unknown to the reader. For
  // 0 to 23 that makes 5 + 4 = 9 skipped and 15 scanned. The width 100 + i tells the rows apart.
  for (int i = 0; i < 24; ++i) {
    const std::string path = "/photos/" + std::to_string(i) + ".jpg";
    if (i % 5 == 3) s.reader.photos[path] = ScriptedPhoto{100 + i, 80, {}, "no model"};
    else if (i % 5 != 4) s.reader.photos[path] = ScriptedPhoto{100 + i, 80, {faceWith(0, {0.8})}, std::nullopt};
    s.request.photos.emplace_back(std::to_string(i), path);  // i % 5 == 4: no such file
  }
  // The progress callback may be called from several threads at once, hence the lock and the
  // atomic counter.
  std::mutex lock;
  // The counts may arrive in any order, so they are collected and compared as a whole; a multiset
  // also shows a count that was reported twice.
  std::multiset<std::int64_t> dones;
  std::atomic<int> calls{0};
  const FaceSearchResponse r = FaceSearchPipeline::search(
      s.request, s.reader, std::nullopt, [] { return false; },
      [&](std::int64_t done, std::int64_t total, const std::string& name) {
        std::lock_guard guard(lock);
        dones.insert(done);
        EXPECT_EQ(total, 24);
        EXPECT_FALSE(name.empty());
        ++calls;
      });
  // Skipped photos count as progress too, otherwise the total of 24 would not be reached.
  EXPECT_EQ(calls, 24);
  std::multiset<std::int64_t> everyCount;
  for (int i = 1; i <= 24; ++i) everyCount.insert(i);
  EXPECT_EQ(dones, everyCount);
  ASSERT_EQ(r.photos.size(), 24u);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    // The rows follow the request, whatever order the photos were finished in.
    EXPECT_EQ(r.photos[i].photoId, std::to_string(i));
    const bool skipped = i % 5 >= 3;
    // A skipped photo keeps its row, with zeros in place of its size and its face count.
    EXPECT_EQ(r.photos[i].width, skipped ? 0 : 100 + i);
    EXPECT_EQ(r.photos[i].faceCount, skipped ? 0 : 1);
  }
  EXPECT_EQ(r.totalPhotos, 24);
  EXPECT_EQ(r.skippedPhotos, 9);
  EXPECT_EQ(r.scannedPhotos, 15);
  EXPECT_EQ(r.matches.size(), 15u);
  EXPECT_EQ(r.modelVersion, "arcface-r100-int8-v2");
}

TEST(FaceSearchScan, ACancelFromTheStartGivesTheTotalAndNothingElse) {
  Search s(noIndex(), {target("A", {axis(0)})}, {{faceWith(0, {0.9})}, {faceWith(0, {0.9})}, {}});
  std::atomic<int> progress{0};
  // The cancel check says yes from its very first call, so the search has to ask before it reads a
  // photo.
  const FaceSearchResponse r = FaceSearchPipeline::search(
      s.request, s.reader, std::nullopt, [] { return true; }, [&](std::int64_t, std::int64_t, const std::string&) {
        ++progress;
      });
  EXPECT_EQ(r.totalPhotos, 3);
  // None of the counts can be negative, so a sum of 0 means that all three are 0.
  EXPECT_EQ(r.scannedPhotos + r.cachedPhotos + r.skippedPhotos, 0);
  EXPECT_TRUE(r.photos.empty());
  EXPECT_TRUE(r.matches.empty());
  EXPECT_EQ(s.reader.loads, 0);
  EXPECT_EQ(progress, 0);
}

TEST(FaceSearchScan, AModelThatDoesNotLoadSkipsThePhotosWithFaces) {
  Search s(noIndex(), {target("A", {axis(0)})}, {{faceWith(0, {0.9})}});
  // Both errors are scripted: the model fails to load, and the only photo fails in detection. The
  // search must not throw but count the photo as skipped.
  s.reader.modelError = "FaceRecognizer.mlmodelc not found. Searched: /x";
  s.reader.photos.begin()->second.detectionError = "the model";
  const FaceSearchResponse r = s.run();
  // One load was attempted, and its failure did not end the search.
  EXPECT_EQ(s.reader.modelLoads, 1);
  EXPECT_EQ(r.skippedPhotos, 1);
  EXPECT_TRUE(r.matches.empty());
}

class FaceSearchIndex : public ::testing::Test {
 protected:
  TempDir dir;
  // Real files are needed here, because the index notices a changed photo by its modification time
  // on disk.
  std::string photo(const std::string& name) { return dir.write(name, "bytes of " + name); }
};

TEST_F(FaceSearchIndex, ASecondRunIsAnsweredByTheIndexIncludingPhotosWithoutFaces) {
  Search s(noIndex(), {target("A", {axis(0)})}, {});
  // The index needs both this switch and a path; noIndex() has turned the switch off.
  s.request.config.useCache = true;
  s.request.cachePath = dir.file("index.plist");
  const std::string withFace = photo("a.jpg"), without = photo("b.jpg"), broken = photo("c.jpg");
  // Three different widths show which photo a row came from, even when it is answered by the
  // index.
  s.reader.photos[withFace] = ScriptedPhoto{300, 200, {faceWith(0, {0.8})}, std::nullopt};
  s.reader.photos[without] = ScriptedPhoto{301, 200, {}, std::nullopt};
  s.reader.photos[broken] = ScriptedPhoto{302, 200, {}, "inference"};
  // The path also serves as the id. The order fixes the rows: photos[1] below is b.jpg, the one
  // without faces.
  for (const auto& path : {withFace, without, broken}) s.request.photos.emplace_back(path, path);

  const FaceSearchResponse first = s.run();
  EXPECT_EQ(first.scannedPhotos, 2);
  EXPECT_EQ(first.skippedPhotos, 1);
  EXPECT_EQ(first.cachedPhotos, 0);
  // The failed photo was read as well, so there are three loads for two scanned photos.
  EXPECT_EQ(s.reader.loads, 3);

  const FaceSearchResponse second = s.run();
  // "No faces" is a result worth keeping, so b.jpg comes from the index; a failure is not stored,
  // and c.jpg is tried again, making 3 + 1 = 4 loads.
  EXPECT_EQ(second.cachedPhotos, 2);
  EXPECT_EQ(second.scannedPhotos, 0);
  EXPECT_EQ(second.skippedPhotos, 1);
  EXPECT_EQ(s.reader.loads, 4) << "only the failed photo is tried again";
  ASSERT_EQ(second.matches.size(), 1u);
  EXPECT_EQ(second.matches[0].similarity, first.matches[0].similarity);
  // The image size comes back from the index too, as the photo is not opened in this run.
  EXPECT_EQ(second.matches[0].imageWidth, 300);
  EXPECT_EQ(second.photos[1].faceCount, 0);
  EXPECT_EQ(second.photos[1].width, 301);

  // A photo whose modification time changed is analysed again.
  const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  // Sets the access and modification times and leaves the bytes alone, so a new time by itself
  // must be enough for b.jpg to be read again.
  ASSERT_EQ(::utimensat(AT_FDCWD, without.c_str(), later, 0), 0);
  const FaceSearchResponse third = s.run();
  EXPECT_EQ(third.cachedPhotos, 1);
  EXPECT_EQ(third.scannedPhotos, 1);
  // Two more loads after the four: b.jpg for its new time and c.jpg because it failed before.
  EXPECT_EQ(s.reader.loads, 6);
}

TEST_F(FaceSearchIndex, WithoutTheIndexEveryPhotoIsRead) {
  Search s(noIndex(), {target("A", {axis(0)})}, {});
  // A path without the switch must do nothing: the index is neither read nor written.
  s.request.cachePath = dir.file("index.plist");
  const std::string path = photo("a.jpg");
  s.reader.photos[path] = ScriptedPhoto{300, 200, {faceWith(0, {0.8})}, std::nullopt};
  s.request.photos.emplace_back("a", path);
  s.run();
  s.run();
  // The same photo is loaded once in each run, as nothing is remembered between them.
  EXPECT_EQ(s.reader.loads, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("index.plist")));
}

}  // namespace
}  // namespace veltrim
