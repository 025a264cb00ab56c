// The train-crop and auto-crop requests: all or nothing, with no declared default filled in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sports/SportsCropRequest.h"
#include "sports/TrainCropRequest.h"
#include "tests/sports/JsonEdits.h"

namespace veltrim {
namespace {

using json::Json;

// Checks how the two request types are read from JSON and written back, starting from one complete
// document for each. Both documents embed the profile below, so its nested rules are tested
// through either request. Most tests change a single value of a complete document and expect
// either a successful decode or a DecodeError, which ties the outcome to that one edit. The others
// compare the full decoded record, feed in malformed text, look at the key path in error messages
// and check default-constructed records.
const char* const kProfile = R"({
  "name": "Check-in wall", "version": 3, "preferredAspect": 0.8, "fillHeight": 0.6, "headroomRatio": 0.2,
  "footroomRatio": 0.02, "leadRoomBias": 0.0, "recommendedSharpThreshold": 0.5, "trainMeanIoU": 0.7,
  "sampleCount": 1,
  "samples": [{"photoId": "t0", "imageAspect": 0.75, "subjectRelW": 0.3, "subjectRelH": 0.5,
               "subjectCenterX": 0.5, "subjectCenterY": 0.45, "facingDirection": 0.05, "playerCount": 1,
               "cropAspect": 0.8, "fillHeight": 0.6, "headroomRatio": 0.2, "footroomRatio": 0.02,
               "leadRoomBias": 0.0, "focusScore": 0.9}]
})";

// Every value differs from its declared default.
Json completeTrainRequest() {
  Json doc = Json::parse(R"({
    "version": 2, "profileName": "Hockey", "includeFullFrameSamples": true, "analysisMaxPixelSize": 1200,
    "maxConcurrency": 1,
    "subject": {"subjectMode": "actionGroup", "duelSharpnessRatio": 0.7, "duelScaleRatio": 0.6,
                "duelMaxGapFactor": 0.5, "groupMinScoreRatio": 0.8, "fallbackToSaliency": false},
    "photos": [{"localId": "a", "filePath": "/p/a.cr3", "fileName": "a.cr3", "orientation": "BC",
                "cropLeft": 0.1, "cropTop": 0.2, "cropRight": 0.7, "cropBottom": 0.9, "cropAngle": -1.5,
                "isVideo": true}]
  })");
  // The profile is attached after parsing so both requests share one text. It is optional in this
  // request but present here, which lets the key walk reach the required keys inside it.
  doc["existingProfile"] = Json::parse(kProfile);
  return doc;
}

// Holds the optional keys too, since the depth test derives its key list from this document. A key
// added to the request needs an entry here, or that test will not try removing it. The orientation
// is in lower case on purpose: decoding must not normalise it.
Json completeCropRequest() {
  Json doc = Json::parse(R"({
    "version": 2,
    "config": {
      "analysisMaxPixelSize": 900, "maxConcurrency": 1, "aspectRatioMode": "fixed4x5",
      "tightnessOverride": 0.6, "headroomOverride": 0.05, "leadRoomStrength": 0.5,
      "protectHead": false, "protectFeet": false, "minCropScale": 0.45, "autoVerifyTilt": false,
      "focus": {"enableFocusGate": false, "sharpThreshold": 0.6, "softThreshold": 0.3, "backFocusRatio": 1.5,
                "motionBlurThreshold": 0.25, "cropFocusScope": "allPhotos", "sportsBurstEnabled": true,
                "burstMaxGapSeconds": 0.75, "burstKeepTopCount": 3},
      "subject": {"subjectMode": "checkinBackdrop", "duelSharpnessRatio": 0.8, "duelScaleRatio": 0.5,
                  "duelMaxGapFactor": 0.9, "groupMinScoreRatio": 0.4, "fallbackToSaliency": false},
      "edgeClean": {"enabled": false, "strength": 0.4, "maxTrimFraction": 0.1, "borderRingFraction": 0.08}
    },
    "photos": [{"localId": "b", "filePath": "/p/b.jpg", "fileName": "b.jpg", "captureTimestamp": 12.5,
                "orientation": "da", "alreadyCropped": true, "existingRating": 4, "isVideo": true,
                "existingCropAngle": 2.5, "existingPerspectiveUpright": 3, "existingPerspectiveRotate": -0.5}]
  })");
  doc["profile"] = Json::parse(kProfile);
  return doc;
}

// The same values as kProfile, given by position in the order the record declares its fields.
// Change the two together; a field inserted in the record shifts the values after it. Its one
// sample matches the single entry of the JSON list.
const CropStyleProfile kExpectedProfile{
    "Check-in wall", 3, 0.8, 0.6, 0.2, 0.02, 0.0, 0.5, 0.7, 1,
    {CropTrainingSample{"t0", 0.75, 0.3, 0.5, 0.5, 0.45, 0.05, 1, 0.8, 0.6, 0.2, 0.02, 0.0, 0.9}}};

TEST(TrainCropRequest, DecodesEveryFieldAsWrittenAndWritesItBack) {
  const auto r = json::fromJson<TrainCropRequest>(completeTrainRequest());
  EXPECT_EQ(r, (TrainCropRequest{2, "Hockey", kExpectedProfile, true, 1200, 1,
                                 SportsSubjectConfig{SportsSubjectMode::actionGroup, 0.7, 0.6, 0.5, 0.8, false},
                                 {TrainPhotoInput{"a", "/p/a.cr3", "a.cr3", "BC", 0.1, 0.2, 0.7, 0.9, -1.5, true}}}));
  // The round trip catches a field that is read but not written, or written under another key. It
  // passes through a Json value rather than text, so no number formatting is involved and exact
  // equality is a fair demand.
  EXPECT_EQ(json::fromJson<TrainCropRequest>(json::toJson(r)), r);
}

TEST(SportsCropRequest, DecodesEveryFieldAsWrittenAndWritesItBack) {
  const auto r = json::fromJson<SportsCropRequest>(completeCropRequest());
  // Positional as well: the three nested braces are the focus, subject and edge-clean groups,
  // which close the record in that order although the JSON lists them by key.
  const SportsCropConfig config{900,
                                1,
                                AspectRatioMode::fixed4x5,
                                0.6,
                                0.05,
                                0.5,
                                false,
                                false,
                                0.45,
                                false,
                                SportsFocusConfig{false, 0.6, 0.3, 1.5, 0.25, CropFocusScope::allPhotos, true, 0.75, 3},
                                SportsSubjectConfig{SportsSubjectMode::checkinBackdrop, 0.8, 0.5, 0.9, 0.4, false},
                                EdgeCleanConfig{false, 0.4, 0.1, 0.08}};
  // the orientation code travels as written; the mapping upper-cases it
  EXPECT_EQ(r, (SportsCropRequest{2, config, kExpectedProfile,
                                  {SportsPhotoInput{"b", "/p/b.jpg", "b.jpg", 12.5, "da", true, 4, true, 2.5, 3, -0.5}}}));
  EXPECT_EQ(json::fromJson<SportsCropRequest>(json::toJson(r)), r);
}

// Takes the keys from the documents themselves and, for each one, tries both removing it and
// setting it to null. An optional key must accept both edits, and any other key must refuse both.
// Being optional does not pass down: /existingProfile may be absent, but once present it has to be
// complete, so removing /existingProfile/samples fails.
TEST(SportsRequests, EveryNonOptionalKeyIsRequiredAtEveryDepth) {
  struct Document {
    const char* name;
    Json doc;
    // A plain function pointer lets two request types share one table; the lambdas below capture
    // nothing, so they convert to it. The returned true carries no information, since failure is
    // signalled by the exception.
    bool (*decodes)(const std::string&);
    // Exact JSON pointers, list index included. They match the keys of photo 0, the one photo in
    // each document.
    std::set<std::string> optional;
  };
  auto decodesTrain = [](const std::string& b) { return (void)json::decode<TrainCropRequest>(b), true; };
  auto decodesCrop = [](const std::string& b) { return (void)json::decode<SportsCropRequest>(b), true; };
  const Document documents[] = {
      {"train-crop", completeTrainRequest(), decodesTrain, {"/existingProfile"}},
      {"auto-crop",
       completeCropRequest(),
       decodesCrop,
       {"/config/tightnessOverride", "/config/headroomOverride", "/config/autoVerifyTilt",
        "/photos/0/existingCropAngle", "/photos/0/existingPerspectiveUpright", "/photos/0/existingPerspectiveRotate"}},
  };
  for (const Document& d : documents) {
    for (const std::string& pointer : testing::keyPointers(d.doc)) {
      for (const char* edit : {"REMOVE", "null"}) {
        // The trace names the document, key and edit, because one loop covers hundreds of
        // combinations and the assertion text alone would not tell them apart.
        SCOPED_TRACE(std::string(d.name) + " " + pointer + " " + edit);
        const std::string bytes = testing::edited(d.doc, pointer, edit);
        if (d.optional.count(pointer)) {
          EXPECT_NO_THROW(d.decodes(bytes));
        } else {
          EXPECT_THROW(d.decodes(bytes), json::DecodeError);
        }
      }
    }
  }
}

// One edit to a complete document and whether the result should still decode. The name becomes the
// test's suffix, so it must be unique within its suite and use characters GoogleTest accepts in
// test names.
struct DecodeCase {
  const char* name;
  const char* pointer;      // JSON pointer of the value to change
  const char* replacement;  // JSON text, or "REMOVE"
  bool decodes;
};

// Two empty fixtures keep the tables apart: a parameterised suite is bound to its fixture, so each
// request runs its own cases and names such as noOrientation can appear in both.
class TrainCropRequestDecodeTest : public ::testing::TestWithParam<DecodeCase> {};
class SportsCropRequestDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TrainCropRequestDecodeTest, IsAllOrNothing) {
  const DecodeCase& c = GetParam();
  // The document is built anew for each case, so edits never add up.
  const std::string bytes = testing::edited(completeTrainRequest(), c.pointer, c.replacement);
  if (c.decodes) {
    EXPECT_NO_THROW(json::decode<TrainCropRequest>(bytes));
  } else {
    EXPECT_THROW(json::decode<TrainCropRequest>(bytes), json::DecodeError);
  }
}

TEST_P(SportsCropRequestDecodeTest, IsAllOrNothing) {
  const DecodeCase& c = GetParam();
  const std::string bytes = testing::edited(completeCropRequest(), c.pointer, c.replacement);
  if (c.decodes) {
    EXPECT_NO_THROW(json::decode<SportsCropRequest>(bytes));
  } else {
    EXPECT_THROW(json::decode<SportsCropRequest>(bytes), json::DecodeError);
  }
}

// Decoding checks presence and kind, not meaning. A cropRight of 1.7 and the orientation "XY" pass
// because they are a number and a string, while the number 6 as an orientation fails. Enum texts
// must match in case. 4.5 is refused for an integer, and 1e400 is refused because it exceeds the
// largest double, about 1.8e308. Unknown keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrainCropRequestDecodeTest,
    ::testing::Values(
        DecodeCase{"noExistingProfile", "/existingProfile", "REMOVE", true},
        DecodeCase{"nullExistingProfile", "/existingProfile", "null", true},
        DecodeCase{"existingProfileWithoutSamples", "/existingProfile/samples", "REMOVE", false},
        DecodeCase{"existingProfileEmptySamples", "/existingProfile/samples", "[]", true},
        DecodeCase{"sampleWithoutFocusScore", "/existingProfile/samples/0/focusScore", "REMOVE", false},
        DecodeCase{"existingProfileNotAnObject", "/existingProfile", "\"Hockey\"", false},
        DecodeCase{"noFullFrameChoice", "/includeFullFrameSamples", "REMOVE", false},
        DecodeCase{"noSubject", "/subject", "REMOVE", false},
        DecodeCase{"noOrientation", "/photos/0/orientation", "REMOVE", false},
        DecodeCase{"noCropAngle", "/photos/0/cropAngle", "REMOVE", false},
        DecodeCase{"realPixelSize", "/analysisMaxPixelSize", "4.5", false},
        DecodeCase{"realConcurrency", "/maxConcurrency", "4.5", false},
        DecodeCase{"overflowingCropEdge", "/photos/0/cropLeft", "1e400", false},
        DecodeCase{"overflowingCropAngle", "/photos/0/cropAngle", "-1e400", false},
        DecodeCase{"wrongSubjectModeCase", "/subject/subjectMode", "\"ActionGroup\"", false},
        DecodeCase{"numberForOrientation", "/photos/0/orientation", "6", false},
        DecodeCase{"unknownOrientationText", "/photos/0/orientation", "\"XY\"", true},
        DecodeCase{"emptyPhotos", "/photos", "[]", true},
        DecodeCase{"photosNotAList", "/photos", "{}", false},
        DecodeCase{"cropOutsideTheImage", "/photos/0/cropRight", "1.7", true},
        DecodeCase{"unknownKeys", "/photos/0/rating", "5", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the train request's existingProfile, the profile here is required, so null fails.
// Integers are judged by value: a rating of 4.0 is accepted and 4.5 is not. The two ends of the
// double range differ, as 1e400 is an error while 1e-400 quietly becomes zero. A flag must be a
// real boolean, so 0 fails, and quoted numbers are not converted. A concurrency of -2 decodes,
// which leaves its range to whoever uses the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SportsCropRequestDecodeTest,
    ::testing::Values(
        // required although the record declares a default
        DecodeCase{"noConfig", "/config", "REMOVE", false},
        DecodeCase{"noProfile", "/profile", "REMOVE", false},
        DecodeCase{"nullProfile", "/profile", "null", false},
        DecodeCase{"noEdgeClean", "/config/edgeClean", "REMOVE", false},
        DecodeCase{"noFocus", "/config/focus", "REMOVE", false},
        DecodeCase{"noBurstKeepTopCount", "/config/focus/burstKeepTopCount", "REMOVE", false},
        DecodeCase{"noAlreadyCropped", "/photos/0/alreadyCropped", "REMOVE", false},
        DecodeCase{"noOrientation", "/photos/0/orientation", "REMOVE", false},
        DecodeCase{"profileWithoutSamples", "/profile/samples", "REMOVE", false},
        DecodeCase{"sampleWithoutFocusScore", "/profile/samples/0/focusScore", "REMOVE", false},
        // the optional keys
        DecodeCase{"noExistingCropAngle", "/photos/0/existingCropAngle", "REMOVE", true},
        DecodeCase{"nullPerspectiveUpright", "/photos/0/existingPerspectiveUpright", "null", true},
        DecodeCase{"noTiltSetting", "/config/autoVerifyTilt", "REMOVE", true},
        // wrong kinds of value
        DecodeCase{"wrongAspectCase", "/config/aspectRatioMode", "\"fixed3X2\"", false},
        DecodeCase{"wrongScopeCase", "/config/focus/cropFocusScope", "\"sharpandsoft\"", false},
        DecodeCase{"realPixelSize", "/config/analysisMaxPixelSize", "4.5", false},
        DecodeCase{"realRating", "/photos/0/existingRating", "4.5", false},
        DecodeCase{"realPerspectiveUpright", "/photos/0/existingPerspectiveUpright", "4.5", false},
        DecodeCase{"realKeepCount", "/config/focus/burstKeepTopCount", "4.5", false},
        DecodeCase{"integralRealRating", "/photos/0/existingRating", "4.0", true},
        DecodeCase{"overflowingTimestamp", "/photos/0/captureTimestamp", "1e400", false},
        DecodeCase{"overflowingOptionalAngle", "/photos/0/existingCropAngle", "1e400", false},
        DecodeCase{"overflowingGap", "/config/focus/burstMaxGapSeconds", "1e999", false},
        DecodeCase{"tinyNumberIsZero", "/photos/0/captureTimestamp", "1e-400", true},
        DecodeCase{"textForTimestamp", "/photos/0/captureTimestamp", "\"12.5\"", false},
        DecodeCase{"numberForVideoFlag", "/photos/0/isVideo", "0", false},
        DecodeCase{"emptyPhotos", "/photos", "[]", true},
        DecodeCase{"negativeConcurrency", "/config/maxConcurrency", "-2", true},
        DecodeCase{"unknownKeys", "/config/future", "[1]", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes text that does not parse (empty, cut short, trailing comma) with valid JSON whose top
// level is not an object. Both kinds must surface as DecodeError, so a caller needs one handler
// and never sees the parser's own exception type.
TEST(SportsRequests, NotJsonOrNotAnObjectFails) {
  for (const char* bytes : {"", "{", "[]", "null", "\"auto-crop\"", "{\"version\": 1,}"}) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW(json::decode<SportsCropRequest>(bytes), json::DecodeError);
    EXPECT_THROW(json::decode<TrainCropRequest>(bytes), json::DecodeError);
  }
}

// The path in a message is written with dots and bracketed indexes, as in samples[0], not as the
// JSON pointers used for edits above. The checks search for the path as a substring, so the
// wording around it is free to change.
TEST(SportsRequests, AnErrorNamesTheKeyPath) {
  Json doc = completeCropRequest();
  doc["config"].erase("edgeClean");
  try {
    json::fromJson<SportsCropRequest>(doc);
    // FAIL returns from the test, so a decode that wrongly succeeds here also skips the second
    // half.
    FAIL() << "decoded";
  } catch (const json::DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("config.edgeClean"), std::string::npos) << e.what();
  }
  // Starts again from a complete document of the other type; this time the missing key lies inside
  // a list within a nested object, so the path must include the element's index.
  doc = completeTrainRequest();
  doc["existingProfile"]["samples"][0].erase("focusScore");
  try {
    json::fromJson<TrainCropRequest>(doc);
    FAIL() << "decoded";
  } catch (const json::DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("existingProfile.samples[0].focusScore"), std::string::npos) << e.what();
  }
}

// These defaults serve code that builds a request directly. Decoding does not fall back on them:
// removing maxConcurrency from the JSON is an error even though the record starts at 4. Changing a
// default therefore alters requests made in code, not how existing JSON is read.
TEST(SportsRequests, ConstructorsHoldTheDeclaredDefaults) {
  const SportsCropRequest crop;
  EXPECT_EQ(crop.version, 1);
  EXPECT_EQ(crop.config, SportsCropConfig{});
  EXPECT_EQ(crop.profile, CropStyleProfile{});
  const TrainCropRequest train;
  EXPECT_EQ(train.version, 1);
  EXPECT_FALSE(train.existingProfile);
  EXPECT_FALSE(train.includeFullFrameSamples);
  EXPECT_EQ(train.analysisMaxPixelSize, 1600);
  EXPECT_EQ(train.maxConcurrency, 4);
  EXPECT_EQ(train.subject, SportsSubjectConfig{});
  const TrainPhotoInput trainPhoto;
  EXPECT_EQ(trainPhoto.orientation, "AB");
  EXPECT_EQ(trainPhoto.cropAngle, 0.0);
  EXPECT_FALSE(trainPhoto.isVideo);
  const SportsPhotoInput photo;
  EXPECT_EQ(photo.orientation, "AB");
  EXPECT_FALSE(photo.alreadyCropped);
  EXPECT_EQ(photo.existingRating, 0);
  EXPECT_FALSE(photo.isVideo);
  // The three optionals must start empty, which keeps "not supplied" distinct from a supplied
  // value of 0.
  EXPECT_FALSE(photo.existingCropAngle || photo.existingPerspectiveUpright || photo.existingPerspectiveRotate);
  // a request built with no existing profile writes no key for it
  EXPECT_FALSE(json::toJson(train).contains("existingProfile"));
}

}  // namespace
}  // namespace veltrim
