// The built tool on train-crop and auto-crop requests of sports photos: a public-domain walker cut
// out and stood on a generated pitch (scripts/make_sports_photos.py), the user's crops all in one
// style; then a burst of three frames (the middle one out of focus), a later frame, a frame stored
// turned a quarter with its orientation tag, a video and a missing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "platform/json/JsonCodec.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsCropRequest.h"
#include "sports/SportsCropResponse.h"
#include "sports/TrainCropRequest.h"
#include "sports/TrainCropResponse.h"
#include "tests/support/ModelPack.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::readFile;
using testing::runProcess;
using testing::TempDir;

// How near the learned style must come to the one the user's crops were drawn in: the player's
// box as the scene analysis sees it is not the outline the crops were drawn round.
constexpr double kFillTolerance = 0.08;
constexpr double kHeadroomTolerance = 0.05;
constexpr double kAspectTolerance = 0.08;

class SportsEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    made_ = new testing::ProcessResult(runProcess(
        "/usr/bin/python3", {std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sports_photos.py", dir_->path().string()},
        "", std::chrono::seconds(120)));
  }
  static void TearDownTestSuite() {
    delete made_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_EQ(made_->status, 0) << made_->err;
    train = json::decode<TrainCropRequest>(readFile(dir_->file("train.json")));
    crop = json::decode<SportsCropRequest>(readFile(dir_->file("crop.json")));
    truth = json::parse(readFile(dir_->file("truth.json")));
  }

  static testing::ProcessResult run(const std::string& mode, const std::string& input, const std::string& output) {
    return runProcess(testing::cliPath(), {"--mode", mode, "--input", input, "--output", output}, "",
                      std::chrono::seconds(300), {"XDG_CACHE_HOME=" + dir_->file("cache")});
  }

  template <class Response, class Request>
  Response answer(const std::string& mode, const Request& request, const std::string& name) const {
    const std::string input = dir_->write(name + "-request.json", json::encodePretty(json::toJson(request)));
    const std::string output = dir_->file(name + "-response.json");
    const auto r = run(mode, input, output);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::decode<Response>(readFile(output));
  }

  NormalizedRect player(const std::string& id) const {
    const auto& b = truth["players"][id];
    return {b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
  }

  static TempDir* dir_;
  static testing::ProcessResult* made_;
  TrainCropRequest train;
  SportsCropRequest crop;
  json::Json truth;
};

TempDir* SportsEndToEnd::dir_ = nullptr;
testing::ProcessResult* SportsEndToEnd::made_ = nullptr;

const CropTrainingSample* sampleOf(const CropStyleProfile& profile, const std::string& id) {
  const CropTrainingSample* found = nullptr;
  for (const auto& s : profile.samples) {
    if (s.photoId != id) continue;
    EXPECT_EQ(found, nullptr) << "two samples of " << id;
    found = &s;
  }
  return found;
}

TEST_F(SportsEndToEnd, TrainCropLearnsTheUsersStyleAndAResentCropReplacesItsSample) {
  // The learned fill rests on the player's body box: the pack's detector measures it within the
  // tolerance, the Debian-only person detector reads it larger (fill 0.68 against 0.60).
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const auto first = answer<TrainCropResponse>("train-crop", train, "train");
  const auto n = static_cast<std::int64_t>(train.photos.size());
  EXPECT_EQ(first.totalInput, n);
  EXPECT_EQ(first.acceptedNewSamples + first.skippedUncropped + first.skippedNoSubject + first.skippedOther, n);
  EXPECT_EQ(first.acceptedNewSamples, n) << "uncropped " << first.skippedUncropped << ", no subject "
                                         << first.skippedNoSubject << ", other " << first.skippedOther;
  const CropStyleProfile& profile = first.profile;
  EXPECT_EQ(profile.name, train.profileName);
  EXPECT_EQ(profile.sampleCount, static_cast<std::int64_t>(profile.samples.size()));
  EXPECT_NEAR(profile.fillHeight, truth["style"]["fillHeight"].get<double>(), kFillTolerance);
  EXPECT_NEAR(profile.headroomRatio, truth["style"]["headroomRatio"].get<double>(), kHeadroomTolerance);
  EXPECT_NEAR(profile.preferredAspect, truth["style"]["preferredAspect"].get<double>(), kAspectTolerance);
  EXPECT_GT(profile.trainMeanIoU, 0.5);

  // The user crops the third photo again, tighter about its centre: its sample is replaced, the
  // others stay.
  const CropTrainingSample* before = sampleOf(profile, "t3");
  ASSERT_NE(before, nullptr);
  TrainCropRequest again = train;
  again.existingProfile = profile;
  again.photos = {train.photos[2]};
  TrainPhotoInput& p = again.photos[0];
  constexpr double kTighter = 0.86;
  const double cx = (p.cropLeft + p.cropRight) / 2, cy = (p.cropTop + p.cropBottom) / 2;
  const double hw = (p.cropRight - p.cropLeft) / 2 * kTighter, hh = (p.cropBottom - p.cropTop) / 2 * kTighter;
  p.cropLeft = cx - hw, p.cropRight = cx + hw, p.cropTop = cy - hh, p.cropBottom = cy + hh;
  const auto second = answer<TrainCropResponse>("train-crop", again, "retrain");
  EXPECT_EQ(second.totalInput, 1);
  EXPECT_EQ(second.acceptedNewSamples, 1);
  EXPECT_EQ(second.profile.sampleCount, profile.sampleCount);
  const CropTrainingSample* after = sampleOf(second.profile, "t3");
  ASSERT_NE(after, nullptr);
  EXPECT_NEAR(after->fillHeight, before->fillHeight / kTighter, 0.02);
  for (const auto& s : profile.samples) {
    if (s.photoId == "t3") continue;
    const CropTrainingSample* kept = sampleOf(second.profile, s.photoId);
    ASSERT_NE(kept, nullptr) << s.photoId;
    EXPECT_EQ(*kept, s);
  }
}

TEST_F(SportsEndToEnd, AutoCropKeepsTheBurstsSharpFrameAndMapsEveryCropToItsRawFrame) {
  crop.profile = answer<TrainCropResponse>("train-crop", train, "style").profile;
  const auto response = answer<SportsCropResponse>("auto-crop", crop, "crop");

  std::map<std::string, SportsPhotoResult> byId;
  for (const auto& r : response.results) EXPECT_TRUE(byId.emplace(r.localId, r).second) << r.localId;
  ASSERT_EQ(byId.size(), crop.photos.size());
  std::map<std::string, SportsPhotoInput> inputs;
  for (const auto& p : crop.photos) inputs[p.localId] = p;

  for (const std::string id : {"burst1", "burst2", "burst3", "later", "turned"}) {
    SCOPED_TRACE(id);
    const SportsPhotoResult& r = byId.at(id);
    ASSERT_TRUE(r.status == "cropped" || r.status == "burstRejected") << r.status << " " << r.skipReason.value_or("");
    EXPECT_FALSE(r.skipReason);
    EXPECT_GE(r.detectedPlayerCount, 1);
    ASSERT_TRUE(r.displayCrop && r.rawCropLeft && r.rawCropTop && r.rawCropRight && r.rawCropBottom);
    const NormalizedRect& d = *r.displayCrop;
    EXPECT_TRUE(0 <= d.left && d.left < d.right && d.right <= 1 && 0 <= d.top && d.top < d.bottom && d.bottom <= 1)
        << d.left << " " << d.top << " " << d.right << " " << d.bottom;
    const NormalizedRect raw{*r.rawCropLeft, *r.rawCropTop, *r.rawCropRight, *r.rawCropBottom};
    const NormalizedRect mapped = OrientationTransform::displayToRawRect(d, inputs.at(id).orientation);
    EXPECT_NEAR(raw.left, mapped.left, 1e-9);
    EXPECT_NEAR(raw.top, mapped.top, 1e-9);
    EXPECT_NEAR(raw.right, mapped.right, 1e-9);
    EXPECT_NEAR(raw.bottom, mapped.bottom, 1e-9);
    // The crop is composed round the player, in the upright frame also for the turned photo.
    EXPECT_GT(player(id).overlapFraction(d), 0.9);
  }
  // Turned a quarter, the raw crop is the display crop's transpose: tall where it is wide.
  const SportsPhotoResult& turned = byId.at("turned");
  EXPECT_NEAR(*turned.rawCropRight - *turned.rawCropLeft, turned.displayCrop->height(), 1e-9);

  // The burst: one frame keeps its crop, a sharp one; the other two keep theirs but are not to be applied.
  int kept = 0;
  for (const std::string id : {"burst1", "burst2", "burst3"}) {
    SCOPED_TRACE(id);
    const SportsPhotoResult& r = byId.at(id);
    EXPECT_EQ(r.burstClusterId, 1);
    EXPECT_EQ(r.shouldApplyCrop, r.status == "cropped");
    kept += r.status == "cropped";
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(byId.at("burst2").status, "burstRejected");
  EXPECT_LT(byId.at("burst2").focusScore, std::min(byId.at("burst1").focusScore, byId.at("burst3").focusScore));
  EXPECT_EQ(byId.at("later").burstClusterId, 2);
  EXPECT_EQ(byId.at("later").status, "cropped");
  EXPECT_EQ(byId.at("turned").burstClusterId, 3);
  EXPECT_EQ(byId.at("turned").status, "cropped");

  const SportsPhotoResult& video = byId.at("video");
  EXPECT_EQ(video.status, "skipped");
  EXPECT_EQ(video.skipReason, "video_skipped");
  EXPECT_FALSE(video.displayCrop);
  EXPECT_EQ(video.burstClusterId, 0);
  EXPECT_EQ(byId.at("missing").status, "skipped");
  EXPECT_EQ(byId.at("missing").skipReason, "file_not_found: " + inputs.at("missing").filePath);

  // The summary agrees with the results.
  const SportsRunSummary& s = response.summary;
  EXPECT_EQ(s.totalInput, 7);
  EXPECT_EQ(s.processedCount, 5);
  EXPECT_EQ(s.skippedCount, 2);
  EXPECT_EQ(s.croppedCount, 3);
  EXPECT_EQ(s.sharpCount + s.softCount + s.outOfFocusCount, s.processedCount);
  std::int64_t sharp = 0, back = 0, clutter = 0, tilt = 0;
  for (const auto& r : response.results) {
    if (r.status == "skipped") continue;
    sharp += r.focusGrade == FocusGrade::sharp;
    back += r.backFocusDetected;
    clutter += r.hasResidualEdgeClutter;
    tilt += r.tiltWasSanitized;
  }
  EXPECT_EQ(s.sharpCount, sharp);
  EXPECT_EQ(s.backFocusCount, back);
  EXPECT_EQ(s.residualEdgeClutterCount, clutter);
  EXPECT_EQ(s.tiltSanitizedCount, tilt);
}

// A request that cannot be decoded fails as a whole and leaves the response file as it was.
TEST_F(SportsEndToEnd, MalformedRequestsFailWithoutTouchingAnEarlierResponse) {
  const json::Json trainDoc = json::parse(readFile(dir_->file("train.json")));
  const json::Json cropDoc = json::parse(readFile(dir_->file("crop.json")));
  struct Case {
    const char* name;
    const char* mode;
    std::string request;
  };
  auto edited = [](json::Json doc, auto edit) {
    edit(doc);
    return doc.dump();
  };
  const std::vector<Case> cases{
      {"not JSON", "train-crop", "{\"version\": 1,"},
      {"without includeFullFrameSamples", "train-crop",
       edited(trainDoc, [](json::Json& d) { d.erase("includeFullFrameSamples"); })},
      {"a fractional maxConcurrency", "train-crop", edited(trainDoc, [](json::Json& d) { d["maxConcurrency"] = 4.5; })},
      {"a photo without its crop", "train-crop",
       edited(trainDoc, [](json::Json& d) { d["photos"][0].erase("cropRight"); })},
      {"an unknown subject mode", "auto-crop",
       edited(cropDoc, [](json::Json& d) { d["config"]["subject"]["subjectMode"] = "sideline"; })},
      {"a photo without alreadyCropped", "auto-crop",
       edited(cropDoc, [](json::Json& d) { d["photos"][0].erase("alreadyCropped"); })},
      {"a profile without samples", "auto-crop", edited(cropDoc, [](json::Json& d) { d["profile"].erase("samples"); })},
      {"photos as null", "auto-crop", edited(cropDoc, [](json::Json& d) { d["photos"] = nullptr; })},
      {"a train-crop request in auto-crop", "auto-crop", trainDoc.dump()},
  };
  const std::string earlier = "{\"earlier\": true}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir_->write("bad-request.json", c.request);
    const std::string output = dir_->write("bad-response.json", earlier);
    const auto r = run(c.mode, input, output);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_EQ(readFile(output), earlier);
  }
}

}  // namespace
}  // namespace veltrim
