// The train-crop run on a scripted perception: which photo lands in which count, the cheap crop
// tests before any file is opened, the samples handed to the learner, and the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sports/CropStyleLearner.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsPipeline.h"
#include "tests/sports/FakeScenePerception.h"

namespace veltrim {
namespace {

using testing::FakeScenePerception;
using testing::sceneWithSubject;

// Holds the default scene's subject (0.35, 0.2, 0.6, 0.9) with room around it.
TrainPhotoInput cropped(const std::string& id, const NormalizedRect& crop = {0.25, 0.1, 0.75, 0.98}) {
  // The path is built from the id, and the fake finds a photo by its path. A test that registers a
  // file by hand has to follow the same pattern, "/photos/a.jpg" for "a".
  TrainPhotoInput p;
  p.localId = id;
  p.filePath = "/photos/" + id + ".jpg";
  p.fileName = id + ".jpg";
  p.cropLeft = crop.left;
  p.cropTop = crop.top;
  p.cropRight = crop.right;
  p.cropBottom = crop.bottom;
  return p;
}

// Takes the fake by reference because the tests read its log and its peak after the run.
TrainCropResponse run(const TrainCropRequest& request, FakeScenePerception& fake) {
  return SportsPipeline::runTrain(request, AnalysisServices{}, fake.perception());
}

// The order matters: the mixed-request test uses the value as an index into its expected counts.
enum class Outcome { sample, uncropped, noSubject, other };

// For runs with a single photo. The sum check makes the chain below unambiguous: if exactly one
// count is 1 and it is none of the first three, it must be skippedOther.
Outcome outcomeOf(const TrainCropResponse& r) {
  EXPECT_EQ(r.totalInput, 1);
  EXPECT_EQ(r.acceptedNewSamples + r.skippedUncropped + r.skippedNoSubject + r.skippedOther, 1);
  if (r.acceptedNewSamples == 1) return Outcome::sample;
  if (r.skippedUncropped == 1) return Outcome::uncropped;
  if (r.skippedNoSubject == 1) return Outcome::noSubject;
  return Outcome::other;
}

// One row describes one photo. The edit changes the input, the request and the scripted photo
// before the run sees them, starting from a crop that would be accepted.
struct OutcomeCase {
  const char* name;
  std::function<void(TrainPhotoInput&, TrainCropRequest&, FakeScenePerception::Photo&)> edit;
  Outcome outcome;
  bool opened;  ///< whether the file was opened
  // When false, the path is not registered with the fake. The load is still attempted and logged,
  // so a missing file counts as opened.
  bool onDisk = true;
};

std::vector<OutcomeCase> outcomeCases() {
  using P = TrainPhotoInput;
  using R = TrainCropRequest;
  using F = FakeScenePerception::Photo;
  const auto crop = [](P& p, NormalizedRect r) {
    p.cropLeft = r.left, p.cropTop = r.top, p.cropRight = r.right, p.cropBottom = r.bottom;
  };
  // Limits are tried on both sides. An angle of 8 passes and 8.01 does not; a side of 0.4799 - 0.4
  // = 0.0799 is too small and 0.08 is enough. The exact case starts at 0 because 0.48 - 0.4 would
  // round to just under 0.08. The crop the learner refuses covers 0.05 x 0.3 of a subject of 0.25
  // x 0.7, about 9 percent.
  return {
      {"a good crop", [](P&, R&, F&) {}, Outcome::sample, true},
      {"a video, even with a good crop, is never opened", [](P& p, R&, F&) { p.isVideo = true; }, Outcome::other,
       false},
      {"angle 8 passes", [](P& p, R&, F&) { p.cropAngle = 8; }, Outcome::sample, true},
      {"angle -8 passes", [](P& p, R&, F&) { p.cropAngle = -8; }, Outcome::sample, true},
      {"angle 8.01", [](P& p, R&, F&) { p.cropAngle = 8.01; }, Outcome::other, false},
      {"angle -8.01", [](P& p, R&, F&) { p.cropAngle = -8.01; }, Outcome::other, false},
      {"full frame", [&](P& p, R&, F&) { crop(p, {0, 0, 1, 1}); }, Outcome::uncropped, false},
      {"beyond the frame clamps to full frame", [&](P& p, R&, F&) { crop(p, {-0.2, -0.1, 1.3, 1.2}); },
       Outcome::uncropped, false},
      {"full frame when wanted", [&](P& p, R& r, F&) { crop(p, {0, 0, 1, 1}), r.includeFullFrameSamples = true; },
       Outcome::sample, true},
      {"just under 0.08 wide", [&](P& p, R&, F&) { crop(p, {0.4, 0.1, 0.4799, 0.98}); }, Outcome::uncropped, false},
      {"just under 0.08 high, turned a quarter", [&](P& p, R&, F&) {
         // Here the thin side is the raw height, and the photo is turned as well. It is refused
         // like the narrow crop above, so the size limit holds for either side and in either
         // orientation.
         crop(p, {0.1, 0.4, 0.9, 0.4799}), p.orientation = "BC"; }, Outcome::uncropped, false},
      {"exactly 0.08 by 0.08 is analysed",
       [&](P& p, R&, F& f) { crop(p, {0, 0, 0.08, 0.08}), f.scene = sceneWithSubject({0.01, 0.01, 0.07, 0.07}); },
       Outcome::sample, true},
      {"a missing file", [](P&, R&, F&) {}, Outcome::other, true, false},
      {"no subject", [](P&, R&, F& f) { f.scene = SportsSceneAnalysis{}; }, Outcome::noSubject, true},
      {"the learner refuses a crop missing most of the subject", [&](P& p, R&, F&) { crop(p, {0, 0, 0.4, 0.5}); },
       Outcome::noSubject, true},
      {"an analysis that runs out of memory", [](P&, R&, F& f) { f.analysisThrows = true; }, Outcome::other, true},
  };
}

TEST(SportsTrainRun, EachPhotoLandsInOneCount) {
  for (const OutcomeCase& c : outcomeCases()) {
    SCOPED_TRACE(c.name);
    FakeScenePerception fake;
    TrainCropRequest request;
    request.profileName = "Football";
    TrainPhotoInput input = cropped("a");
    FakeScenePerception::Photo photo;
    c.edit(input, request, photo);
    if (c.onDisk) fake.add(input.filePath, photo);
    request.photos = {input};
    EXPECT_EQ(outcomeOf(run(request, fake)), c.outcome);
    // Tells a refusal made from the crop data alone from one made after loading. Both can end in
    // the same count, so the outcome would not show a file opened needlessly.
    EXPECT_EQ(fake.log().loaded.size(), c.opened ? 1u : 0u);
  }
}

TEST(SportsTrainRun, TheCountsOfAMixedRequestSumToItsPhotos) {
  FakeScenePerception fake;
  TrainCropRequest request;
  request.profileName = "Football";
  // Filled from the same table the single-photo test uses: 4 samples, 4 uncropped, 2 without a
  // subject and 5 others, 15 photos in all.
  int expected[4] = {0, 0, 0, 0};
  int n = 0;
  for (const OutcomeCase& c : outcomeCases()) {
    if (std::string(c.name) == "full frame when wanted") continue;  // changes the whole request
    // A distinct id gives each photo its own path, so the scene scripted for one row cannot serve
    // another.
    TrainPhotoInput input = cropped("p" + std::to_string(n++));
    FakeScenePerception::Photo photo;
    c.edit(input, request, photo);
    if (c.onDisk) fake.add(input.filePath, photo);
    request.photos.push_back(input);
    ++expected[static_cast<int>(c.outcome)];
  }
  request.maxConcurrency = 2;
  const TrainCropResponse r = run(request, fake);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.totalInput, n);
  EXPECT_EQ(r.acceptedNewSamples, expected[0]);
  EXPECT_EQ(r.skippedUncropped, expected[1]);
  EXPECT_EQ(r.skippedNoSubject, expected[2]);
  EXPECT_EQ(r.skippedOther, expected[3]);
  EXPECT_EQ(r.acceptedNewSamples + r.skippedUncropped + r.skippedNoSubject + r.skippedOther, r.totalInput);
  EXPECT_EQ(r.profile.name, "Football");
  // Holds because no existing profile is sent. With one, the profile could hold more samples than
  // this run accepted.
  EXPECT_EQ(r.profile.sampleCount, r.acceptedNewSamples);
}

TEST(SportsTrainRun, TheSampleIsTheDisplayCropAroundTheAnalysedSubject) {
  FakeScenePerception fake;
  FakeScenePerception::Photo photo;
  photo.scene = sceneWithSubject({0.3, 0.35, 0.65, 0.7}, 0.61);
  photo.scene.targetFacingDirection = -0.4;
  // Three target players, so the sample's player count must be 3. The second photo has none and
  // must still be counted as one.
  photo.scene.targetPlayers.resize(3);
  fake.add("/photos/a.jpg", photo);
  FakeScenePerception::Photo fallback;  // a salient box standing in: no player, counted as one
  fallback.scene = sceneWithSubject({0.3, 0.35, 0.65, 0.7});
  fallback.scene.allPlayers.clear();
  fallback.scene.targetPlayers.clear();
  fake.add("/photos/b.jpg", fallback);

  // The sides differ, 0.7 by 0.55, so passing the raw rectangle on without turning it would give a
  // different sample.
  const NormalizedRect raw{0.2, 0.15, 0.9, 0.7};
  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    TrainCropRequest request;
    request.profileName = "Football";
    TrainPhotoInput input = cropped(id, raw);
    input.orientation = "BC";
    request.photos = {input};
    const TrainCropResponse r = run(request, fake);
    ASSERT_EQ(r.acceptedNewSamples, 1);
    ASSERT_EQ(r.profile.samples.size(), 1u);
    const SportsSceneAnalysis& scene = id == std::string("a") ? photo.scene : fallback.scene;
    // The expected sample comes from the learner's own function. The test therefore pins which
    // values the run hands over, not the arithmetic the learner does with them.
    const auto expected = CropStyleLearner::makeTrainingSample(
        id, 1.5, *scene.targetSubjectBox, scene.targetFacingDirection, id == std::string("a") ? 3 : 1,
        OrientationTransform::rawToDisplayRect(raw, "BC"), scene.focus.focusScore);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(r.profile.samples[0], *expected);
  }
}

// The name is matched anywhere in the text and without regard to letter case, and it overrides the
// requested mode.
TEST(SportsTrainRun, ACheckinNameAnalysesInBackdropModeWithTheDefaultFocus) {
  for (const char* name : {"Club CHECK-IN 2024", "checkin", "Backdrop wall"}) {
    SCOPED_TRACE(name);
    FakeScenePerception fake;
    fake.add("/photos/a.jpg", {});
    fake.add("/photos/b.jpg", {});
    TrainCropRequest request;
    request.profileName = name;
    request.subject.subjectMode = SportsSubjectMode::actionGroup;
    // A value other than the default of 0.65, which shows that only the mode is replaced and the
    // rest of the subject settings is kept.
    request.subject.duelScaleRatio = 0.5;
    request.photos = {cropped("a"), cropped("b")};
    run(request, fake);
    ASSERT_EQ(fake.log().subjects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      SportsSubjectConfig expected = request.subject;
      expected.subjectMode = SportsSubjectMode::checkinBackdrop;
      EXPECT_EQ(fake.log().subjects[i], expected);
      EXPECT_EQ(fake.log().focuses[i], SportsFocusConfig{});
    }
  }
  FakeScenePerception fake;
  fake.add("/photos/a.jpg", {});
  TrainCropRequest request;
  // With a space in place of the hyphen the name matches nothing, so the requested mode must reach
  // the analysis unchanged.
  request.profileName = "Check in";  // neither spelling
  request.subject.subjectMode = SportsSubjectMode::actionGroup;
  request.photos = {cropped("a")};
  run(request, fake);
  EXPECT_EQ(fake.log().subjects.at(0).subjectMode, SportsSubjectMode::actionGroup);
}

TEST(SportsTrainRun, AnEmptyRequestTrainsOnNothing) {
  FakeScenePerception fake;
  TrainCropRequest request;
  request.profileName = "Empty";
  const TrainCropResponse r = run(request, fake);
  EXPECT_EQ(r.totalInput, 0);
  EXPECT_EQ(r.acceptedNewSamples + r.skippedUncropped + r.skippedNoSubject + r.skippedOther, 0);
  // The profile is still produced, and it is the one the learner makes from no samples and no
  // earlier profile.
  EXPECT_EQ(r.profile, CropStyleLearner::trainProfile("Empty", std::nullopt, {}));
}

TEST(SportsTrainRun, AcceptedSamplesCountThisRunOnly) {
  FakeScenePerception fake;
  for (const char* id : {"a", "b", "c"}) fake.add(std::string("/photos/") + id + ".jpg", {});
  TrainCropRequest first;
  first.profileName = "Football";
  first.photos = {cropped("a"), cropped("b"), cropped("c", {0.2, 0.05, 0.8, 1.0})};
  const TrainCropResponse before = run(first, fake);
  ASSERT_EQ(before.profile.sampleCount, 3);

  // The profile sent back with one crop changed: that photo's sample is replaced, not added.
  TrainCropRequest second = first;
  second.existingProfile = before.profile;
  // Only "b" is sent again. The samples of "a" and "c" can come from nowhere but the existing
  // profile, so a count of 3 means that they were kept and "b" was not added twice.
  second.photos = {cropped("b", {0.3, 0.15, 0.7, 0.95})};
  const TrainCropResponse after = run(second, fake);
  EXPECT_EQ(after.acceptedNewSamples, 1);
  EXPECT_EQ(after.profile.sampleCount, 3);
  const auto b = std::find_if(after.profile.samples.begin(), after.profile.samples.end(),
                              [](const CropTrainingSample& s) { return s.photoId == "b"; });
  ASSERT_NE(b, after.profile.samples.end());
  // The subject is 0.9 - 0.2 = 0.7 high and the new crop 0.95 - 0.15 = 0.8, which gives 0.875. The
  // first crop was 0.88 high and would give about 0.795, so the old sample cannot pass.
  EXPECT_NEAR(b->fillHeight, 0.7 / 0.8, 1e-9);
}

TEST(SportsTrainRun, AtMostTwoPhotosAtOnce) {
  // Requests below 1 are raised to 1 and those above 2 are held at 2.
  const std::vector<std::pair<std::int64_t, int>> cases = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 2}, {16, 2}};
  for (const auto& [maxConcurrency, peak] : cases) {
    SCOPED_TRACE("maxConcurrency " + std::to_string(maxConcurrency));
    FakeScenePerception fake;
    fake.meetTimeout = std::chrono::milliseconds(peak == 1 ? 30 : 2000);
    TrainCropRequest request;
    request.profileName = "Football";
    request.maxConcurrency = maxConcurrency;
    // Five photos are more than the window admits, so the peak is set by the limit and not by
    // running out of work.
    for (int i = 0; i < 5; ++i) {
      request.photos.push_back(cropped("f" + std::to_string(i)));
      fake.add(request.photos.back().filePath, {});
    }
    const TrainCropResponse r = run(request, fake);
    // Tests for equality, so a run that never overlaps when two are allowed fails just as one that
    // exceeds the limit does.
    EXPECT_EQ(fake.peakInFlight(), peak);
    EXPECT_EQ(r.acceptedNewSamples, 5);
  }
}

}  // namespace
}  // namespace veltrim
