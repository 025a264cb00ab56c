// The train-crop and auto-crop responses: which keys each kind of result writes, and that what is
// written reads back the same under the request rules.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "sports/SportsCropResponse.h"
#include "sports/TrainCropResponse.h"
#include "tests/sports/JsonEdits.h"

namespace veltrim {
namespace {

using json::Json;

// Gathers the top-level keys only: a nested object such as "displayCrop" counts as one key. A set
// makes the comparison independent of the order in which the writer emits them.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// The 16 keys that carry no condition. A result with a crop adds the five of kCropKeys, which
// gives 21, and a skipped one adds "skipReason", which gives 17.
const std::set<std::string> kAlwaysWritten = {
    "localId",          "status",           "focusGrade",           "focusScore",
    "subjectSharpness", "backgroundSharpness", "backFocusDetected", "motionBlurDetected",
    "detectedPlayerCount", "burstClusterId", "shouldApplyCrop",     "recommendedCropAngle",
    "allowPerspectiveUpright", "tiltWasSanitized", "edgeClutterScore", "hasResidualEdgeClutter"};
const std::set<std::string> kCropKeys = {"rawCropLeft", "rawCropTop", "rawCropRight", "rawCropBottom", "displayCrop"};

// Results as the runs fill them for each status.
SportsPhotoResult croppedResult() {
  // The raw edges and the display rectangle hold different numbers on purpose, so a writer that
  // filled one from the other would fail the tests below.
  SportsPhotoResult r;
  r.localId = "c";
  r.status = SportsPhotoResult::cropped;
  r.focusGrade = FocusGrade::sharp;
  r.focusScore = 0.83;
  r.subjectSharpness = 0.7;
  r.backgroundSharpness = 0.2;
  r.detectedPlayerCount = 3;
  r.burstClusterId = 2;
  r.shouldApplyCrop = true;
  r.rawCropLeft = 0.1;
  r.rawCropTop = 0.15;
  r.rawCropRight = 0.8;
  r.rawCropBottom = 0.95;
  r.displayCrop = NormalizedRect{0.05, 0.1, 0.85, 0.9};
  r.recommendedCropAngle = -1.25;
  r.tiltWasSanitized = true;
  r.edgeClutterScore = 0.31;
  r.hasResidualEdgeClutter = true;
  return r;
}

// Keeps the crop of the accepted photo and only withdraws the advice to apply it. The crop keys
// are therefore still written: their presence follows from the values held, not from
// shouldApplyCrop.
SportsPhotoResult burstRejectedResult() {
  SportsPhotoResult r = croppedResult();
  r.status = SportsPhotoResult::burstRejected;
  r.shouldApplyCrop = false;
  return r;
}

// Sets three fields and leaves the rest to the constructor. The test of the declared defaults
// depends on that, so a further assignment here would weaken it.
SportsPhotoResult skippedVideo() {
  SportsPhotoResult r;
  r.localId = "v";
  r.status = SportsPhotoResult::skipped;
  r.skipReason = "video_skipped";
  return r;
}

// Has neither a crop nor a skip reason, so it is the case that writes the 16 unconditional keys
// and nothing else.
SportsPhotoResult focusRejectedResult() {
  SportsPhotoResult r;
  r.localId = "f";
  r.status = SportsPhotoResult::focusRejected;
  r.focusGrade = FocusGrade::soft;
  r.focusScore = 0.4;
  r.motionBlurDetected = true;
  r.detectedPlayerCount = 1;
  return r;
}

TEST(SportsPhotoResult, EachStatusWritesItsOwnKeys) {
  struct Case {
    const char* status;
    SportsPhotoResult result;
    // A literal count beside the key set, so that an entry added to or dropped from kAlwaysWritten
    // by mistake is noticed as well.
    size_t keyCount;
    std::set<std::string> extraKeys;
  };
  const Case cases[] = {{"cropped", croppedResult(), 21, kCropKeys},
                        {"burstRejected", burstRejectedResult(), 21, kCropKeys},
                        {"skipped", skippedVideo(), 17, {"skipReason"}},
                        {"focusRejected", focusRejectedResult(), 16, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const Json written = json::toJson(c.result);
    EXPECT_EQ(written["status"], c.status);
    EXPECT_EQ(written.size(), c.keyCount);
    std::set<std::string> expected = kAlwaysWritten;
    expected.insert(c.extraKeys.begin(), c.extraKeys.end());
    EXPECT_EQ(keysOf(written), expected);
    // Whole-value equality also proves that keys left out come back as absent values, not as
    // zeros.
    EXPECT_EQ(json::fromJson<SportsPhotoResult>(written), c.result);
  }
}

TEST(SportsPhotoResult, ASkippedVideoWritesTheDeclaredDefaults) {
  const Json j = json::toJson(skippedVideo());
  EXPECT_EQ(j["status"], "skipped");
  EXPECT_EQ(j["skipReason"], "video_skipped");
  EXPECT_EQ(j["focusGrade"], "outOfFocus");
  // Json compares numbers by value, so the one literal 0 matches the real scores as well as the
  // integer counts.
  for (const char* key : {"focusScore", "subjectSharpness", "backgroundSharpness", "recommendedCropAngle",
                          "edgeClutterScore", "detectedPlayerCount", "burstClusterId"}) {
    EXPECT_EQ(j[key], 0) << key;
  }
  for (const char* key : {"backFocusDetected", "motionBlurDetected", "shouldApplyCrop", "allowPerspectiveUpright",
                          "tiltWasSanitized", "hasResidualEdgeClutter"}) {
    EXPECT_EQ(j[key], false) << key;
  }
  // Uses contains() because subscripting a const Json requires the key to exist.
  for (const std::string& key : kCropKeys) EXPECT_FALSE(j.contains(key)) << key;
}

TEST(SportsPhotoResult, TheCropIsWrittenAsFractionsAndAsARectangle) {
  const Json j = json::toJson(croppedResult());
  // The expected rectangle is parsed from text instead of being built by the writer, which pins
  // the names of its four edges too.
  EXPECT_EQ(j["displayCrop"], Json::parse(R"({"left": 0.05, "top": 0.1, "right": 0.85, "bottom": 0.9})"));
  EXPECT_EQ(j["rawCropLeft"], 0.1);
  EXPECT_EQ(j["rawCropBottom"], 0.95);
  EXPECT_EQ(j["focusGrade"], "sharp");
}

TEST(SportsPhotoResult, ReadingBackAppliesTheRequestRules) {
  const Json written = json::toJson(croppedResult());
  for (const std::string& pointer : testing::keyPointers(written)) {
    SCOPED_TRACE(pointer);
    const std::string bytes = testing::edited(written, pointer, "REMOVE");
    // Dropping the leading slash turns "/rawCropTop" into a name in kCropKeys. "/displayCrop/left"
    // becomes "displayCrop/left", which is not in the set, so a rectangle that lost one edge must
    // fail although the whole rectangle may be missing.
    if (kCropKeys.count(pointer.substr(1)) || pointer == "/skipReason") {
      EXPECT_NO_THROW(json::decode<SportsPhotoResult>(bytes));
    } else {
      // the four edges of "displayCrop" included
      EXPECT_THROW(json::decode<SportsPhotoResult>(bytes), json::DecodeError);
    }
  }
  // Case names are matched exactly: "sharp" is a grade, "Sharp" fails the document.
  EXPECT_THROW(json::decode<SportsPhotoResult>(testing::edited(written, "/focusGrade", "\"Sharp\"")),
               json::DecodeError);
}

TEST(SportsPhotoResult, ANonFiniteValueIsNotWritten) {
  SportsPhotoResult r = croppedResult();
  // JSON has no notation for NaN or infinity, so encoding must fail loudly instead of putting
  // something else in the number's place. The first value sits in the nested rectangle, the second
  // at the top level.
  r.displayCrop->left = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(json::encodePretty(json::toJson(r)), json::EncodeError);
  // Starts again from finite values. With the NaN still in place the second expectation would pass
  // whatever happened to the infinity.
  r = croppedResult();
  r.focusScore = std::numeric_limits<double>::infinity();
  EXPECT_THROW(json::encodePretty(json::toJson(r)), json::EncodeError);
}

TEST(SportsCropResponse, WritesItsSummaryAndResultsAndReadsThemBack) {
  SportsCropResponse response;
  response.elapsedSeconds = 3.5;
  // The ten figures are set by hand and not tallied from the four results below, since this test
  // is about carrying them through and not about counting.
  response.summary = SportsRunSummary{4, 3, 1, 1, 1, 1, 0, 1, 1, 1};
  response.results = {croppedResult(), burstRejectedResult(), skippedVideo(), focusRejectedResult()};
  const Json written = json::toJson(response);
  EXPECT_EQ(keysOf(written), (std::set<std::string>{"version", "elapsedSeconds", "summary", "results"}));
  EXPECT_EQ(written["version"], 1);
  EXPECT_EQ(keysOf(written["summary"]),
            (std::set<std::string>{"totalInput", "processedCount", "skippedCount", "sharpCount", "softCount",
                                   "outOfFocusCount", "backFocusCount", "croppedCount", "residualEdgeClutterCount",
                                   "tiltSanitizedCount"}));
  // Goes through the encoded text and back, so it covers the parser and the number formatting as
  // well as the field mapping.
  EXPECT_EQ(json::decode<SportsCropResponse>(json::encodePretty(written)), response);
}

TEST(SportsCropResponse, AnEmptyRunWritesZerosAndNoResults) {
  const Json written = json::toJson(SportsCropResponse{});
  EXPECT_EQ(written["results"], Json::array());
  // Fixes the number of counters first, because the loop that follows would pass on an empty
  // object.
  EXPECT_EQ(written["summary"].size(), 10u);
  for (auto it = written["summary"].begin(); it != written["summary"].end(); ++it) EXPECT_EQ(*it, 0) << it.key();
}

// The skip and accept counts add up to the input, 2 + 1 + 1 + 1 = 5, while the profile holds one
// sample. The response carries both as given and does not reconcile them.
TEST(TrainCropResponse, WritesTheCountsAndTheProfileAndReadsThemBack) {
  TrainCropResponse response;
  response.elapsedSeconds = 1.25;
  response.totalInput = 5;
  response.acceptedNewSamples = 2;
  response.skippedUncropped = 1;
  response.skippedNoSubject = 1;
  response.skippedOther = 1;
  response.profile.name = "Hockey";
  response.profile.sampleCount = 1;
  CropTrainingSample sample;
  sample.photoId = "a";
  sample.playerCount = 1;
  sample.fillHeight = 0.7;
  response.profile.samples = {sample};
  const Json written = json::toJson(response);
  EXPECT_EQ(keysOf(written),
            (std::set<std::string>{"version", "elapsedSeconds", "totalInput", "acceptedNewSamples", "skippedUncropped",
                                   "skippedNoSubject", "skippedOther", "profile"}));
  // The sample never sets focusScore, so the 0.7 written here is the constructor's default. It
  // reaches the document like any assigned value.
  EXPECT_EQ(written["profile"]["samples"][0]["focusScore"], 0.7);
  EXPECT_EQ(json::decode<TrainCropResponse>(json::encodePretty(written)), response);
}

}  // namespace
}  // namespace veltrim
