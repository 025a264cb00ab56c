// The focus, subject and auto-crop settings and the crop style profile: declared defaults, and
// decoding that applies none of them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sports/CropStyleProfile.h"
#include "sports/SportsCropConfig.h"
#include "sports/scene/FocusAssessment.h"
#include "tests/sports/JsonEdits.h"

namespace veltrim {
namespace {

using json::Json;

// Every value differs from its declared default, so a decoder that fell back on one is caught.
Json completeConfig() {
  // Holds all 13 top-level keys, the three optional ones included, so that a test can take any
  // single key away and know that nothing else is missing.
  return Json::parse(R"({
    "analysisMaxPixelSize": 900, "maxConcurrency": 1, "aspectRatioMode": "fixed16x9",
    "tightnessOverride": 0.6, "headroomOverride": 0.05, "leadRoomStrength": 0.5,
    "protectHead": false, "protectFeet": false, "minCropScale": 0.45, "autoVerifyTilt": false,
    "focus": {"enableFocusGate": false, "sharpThreshold": 0.6, "softThreshold": 0.3, "backFocusRatio": 1.5,
              "motionBlurThreshold": 0.25, "cropFocusScope": "sharpAndSoft", "sportsBurstEnabled": true,
              "burstMaxGapSeconds": 0.75, "burstKeepTopCount": 3},
    "subject": {"subjectMode": "actionDuel", "duelSharpnessRatio": 0.8, "duelScaleRatio": 0.5,
                "duelMaxGapFactor": 0.9, "groupMinScoreRatio": 0.4, "fallbackToSaliency": false},
    "edgeClean": {"enabled": false, "strength": 0.4, "maxTrimFraction": 0.1, "borderRingFraction": 0.08}
  })");
}

// Several names, such as "fillHeight" and "headroomRatio", occur both in the profile and in its
// sample. They hold different values at the two levels (0.8 and 0.75, 0.07 and -0.02), so a mix-up
// between the levels shows.
Json completeProfile() {
  return Json::parse(R"({
    "name": "Soccer tight", "version": 2, "preferredAspect": 0.8, "fillHeight": 0.8, "headroomRatio": 0.07,
    "footroomRatio": 0.04, "leadRoomBias": 0.12, "recommendedSharpThreshold": 0.47, "trainMeanIoU": 0.81,
    "sampleCount": 1,
    "samples": [{"photoId": "p1", "imageAspect": 1.5, "subjectRelW": 0.2, "subjectRelH": 0.6,
                 "subjectCenterX": 0.4, "subjectCenterY": 0.55, "facingDirection": -0.3, "playerCount": 2,
                 "cropAspect": 0.8, "fillHeight": 0.75, "headroomRatio": -0.02, "footroomRatio": 0.05,
                 "leadRoomBias": 0.1, "focusScore": 0.66}]
  })");
}

// The expected values are listed by position, so these checks pin the order of the fields as well
// as the defaults. Inserting or moving a field means updating the lists here and in the decoding
// tests.
TEST(SportsSettings, ConstructorsHoldTheDeclaredDefaults) {
  EXPECT_EQ(SportsFocusConfig{},
            (SportsFocusConfig{true, 0.52, 0.35, 1.35, 0.35, CropFocusScope::sharpOnly, false, 2.0, 2}));
  EXPECT_EQ(SportsSubjectConfig{}, (SportsSubjectConfig{SportsSubjectMode::primaryOnly, 0.72, 0.65, 0.55, 0.65, true}));
  EXPECT_EQ(EdgeCleanConfig{}, (EdgeCleanConfig{true, 0.75, 0.2, 0.06}));

  const SportsCropConfig config;
  EXPECT_EQ(config, (SportsCropConfig{1800, 4, AspectRatioMode::fromProfile, std::nullopt, std::nullopt, 1.0, true,
                                      true, 0.3, true, SportsFocusConfig{}, SportsSubjectConfig{}, EdgeCleanConfig{}}));
  // Compares with an optional that holds true. An absent setting would also verify the tilt, so
  // checking shouldVerifyTilt() alone could not tell the two apart.
  EXPECT_EQ(config.autoVerifyTilt, std::optional<bool>(true));

  const CropStyleProfile profile;
  // The preferred aspect of 1.5 is the 3:2 in the default name, so the two have to change
  // together.
  EXPECT_EQ(profile, (CropStyleProfile{"Default Sports 3:2", 1, 1.5, 0.72, 0.11, 0.12, 0.08, 0.52, 0, 0, {}}));
  EXPECT_EQ(CropTrainingSample{}.focusScore, 0.7);

  // the verdict's defaults are the ones a photo without a subject is graded with
  FocusAssessment verdict;
  // Only the score is assigned. The four values checked after it come from the constructor.
  verdict.focusScore = 0.1;
  EXPECT_FALSE(verdict.faceCaptureQuality);
  EXPECT_EQ(verdict.directionalBlurRatio, 1.0);
  EXPECT_FALSE(verdict.backFocusDetected);
  EXPECT_FALSE(verdict.motionBlurDetected);
}

TEST(SportsCropConfig, DecodesEveryFieldAsWritten) {
  const SportsCropConfig c = json::fromJson<SportsCropConfig>(completeConfig());
  // Each expected value repeats the document in field order, nested records included. Since none
  // of them equals its default, a key that was read from the wrong place or skipped cannot go
  // unnoticed.
  EXPECT_EQ(c, (SportsCropConfig{900, 1, AspectRatioMode::fixed16x9, 0.6, 0.05, 0.5, false, false, 0.45, false,
                                 SportsFocusConfig{false, 0.6, 0.3, 1.5, 0.25, CropFocusScope::sharpAndSoft, true,
                                                   0.75, 3},
                                 SportsSubjectConfig{SportsSubjectMode::actionDuel, 0.8, 0.5, 0.9, 0.4, false},
                                 EdgeCleanConfig{false, 0.4, 0.1, 0.08}}));
  EXPECT_FALSE(c.shouldVerifyTilt());
  EXPECT_EQ(json::fromJson<SportsCropConfig>(json::toJson(c)), c);
}

// The pointers cover nested keys and the nested records themselves, so both "/focus" and
// "/focus/sharpThreshold" are tried. The optional set holds full pointers, so only these top-level
// keys are excused.
TEST(SportsCropConfig, EveryKeyButTheThreeOptionalOnesIsRequired) {
  const std::set<std::string> optional = {"/tightnessOverride", "/headroomOverride", "/autoVerifyTilt"};
  const Json doc = completeConfig();
  for (const std::string& pointer : testing::keyPointers(doc)) {
    SCOPED_TRACE(pointer);
    // A null counts as an absence for an optional key and as a wrong kind of value for a required
    // one, so both edits must give the same outcome.
    for (const char* edit : {"REMOVE", "null"}) {
      const std::string bytes = testing::edited(doc, pointer, edit);
      if (optional.count(pointer)) {
        EXPECT_NO_THROW(json::decode<SportsCropConfig>(bytes)) << edit;
      } else {
        EXPECT_THROW(json::decode<SportsCropConfig>(bytes), json::DecodeError) << edit;
      }
    }
  }
}

// Separates what is stored from what is done. A missing or null setting is held as absent, yet
// shouldVerifyTilt() answers true for it; only an explicit false turns the check off.
TEST(SportsCropConfig, AnAbsentTiltSettingStaysAbsentAndStillVerifies) {
  struct Case {
    const char* value;  // JSON text, or "REMOVE"
    std::optional<bool> held;
    bool verifies;
  };
  for (const Case& c : {Case{"REMOVE", std::nullopt, true}, Case{"null", std::nullopt, true},
                        Case{"false", false, false}, Case{"true", true, true}}) {
    SCOPED_TRACE(c.value);
    const auto config = json::decode<SportsCropConfig>(testing::edited(completeConfig(), "/autoVerifyTilt", c.value));
    EXPECT_EQ(config.autoVerifyTilt, c.held);
    EXPECT_EQ(config.shouldVerifyTilt(), c.verifies);
    const Json written = json::toJson(config);
    // An absent setting must not be written as true, or reading a configuration and writing it
    // again would turn "not stated" into a stated choice.
    EXPECT_EQ(written.contains("autoVerifyTilt"), c.held.has_value());
    if (c.held) {
      EXPECT_EQ(written["autoVerifyTilt"], *c.held);
    }
  }
}

TEST(SportsCropConfig, TheDefaultConfigurationWritesElevenKeys) {
  const Json written = json::toJson(SportsCropConfig{});
  // Of the 13 fields the two overrides are empty by default and are left out, which leaves 11.
  // autoVerifyTilt is optional too but holds true, so it is written.
  EXPECT_EQ(written.size(), 11u) << written.dump();
  EXPECT_FALSE(written.contains("tightnessOverride"));
  EXPECT_FALSE(written.contains("headroomOverride"));
  EXPECT_EQ(written["autoVerifyTilt"], true);
  EXPECT_EQ(written["aspectRatioMode"], "fromProfile");
  EXPECT_EQ(written["focus"]["cropFocusScope"], "sharpOnly");
  EXPECT_EQ(written["subject"]["subjectMode"], "primaryOnly");
  EXPECT_EQ(written["focus"].size(), 9u);
  EXPECT_EQ(written["subject"].size(), 6u);
  EXPECT_EQ(written["edgeClean"].size(), 4u);
  EXPECT_EQ(json::fromJson<SportsCropConfig>(written), SportsCropConfig{});
}

// An integer field takes a number with a whole value, so 4.0 decodes and 4.5 does not. 1e400
// exceeds the largest double (about 1.8e308) and fails the document at either depth; for an
// optional key it is not treated as absent. Values are not checked for range, so a minCropScale of
// -3 decodes, and unknown keys are ignored.
TEST(SportsCropConfig, ValuesOfTheWrongKindFailTheDocument) {
  struct Case {
    const char* name;
    const char* pointer;
    const char* replacement;
    bool decodes;
  };
  const Case cases[] = {
      {"realForInteger", "/analysisMaxPixelSize", "4.5", false},
      {"realForNestedInteger", "/focus/burstKeepTopCount", "4.5", false},
      {"integralRealForInteger", "/focus/burstKeepTopCount", "4.0", true},
      {"overflowingNumber", "/minCropScale", "1e400", false},
      {"overflowingNestedNumber", "/edgeClean/strength", "-1e400", false},
      {"overflowingOptionalNumber", "/tightnessOverride", "1e400", false},
      {"integerForReal", "/leadRoomStrength", "2", true},
      {"textForBool", "/protectHead", "\"true\"", false},
      {"numberForOptionalBool", "/autoVerifyTilt", "1", false},
      {"textForOptionalReal", "/headroomOverride", "\"0.1\"", false},
      {"listForRecord", "/edgeClean", "[]", false},
      {"noRangeCheck", "/minCropScale", "-3", true},
      {"unknownKeyIgnored", "/edgeClean/future", "{\"x\": 1}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh complete document, so the outcome can only come from the one
    // replaced value.
    const std::string bytes = testing::edited(completeConfig(), c.pointer, c.replacement);
    if (c.decodes) {
      EXPECT_NO_THROW(json::decode<SportsCropConfig>(bytes));
    } else {
      EXPECT_THROW(json::decode<SportsCropConfig>(bytes), json::DecodeError);
    }
  }
}

// The refused texts are near misses: other letter case, other punctuation, a stray space, a
// shortened name, an empty string. They are still JSON strings, so the refusal comes from the name
// and not from the kind of value.
TEST(SportsEnumerations, TravelAsTheirExactCaseNames) {
  struct Case {
    const char* pointer;
    std::vector<const char*> accepted;
    std::vector<const char*> refused;
  };
  const Case cases[] = {
      {"/aspectRatioMode",
       {"fromProfile", "original", "autoOrient", "fixed3x2", "fixed2x3", "fixed4x5", "fixed5x4", "fixed16x9",
        "fixed1x1"},
       {"fixed3X2", "Fixed3x2", "fixed3:2", "3x2", "fromprofile", "", " original"}},
      {"/focus/cropFocusScope",
       {"sharpOnly", "sharpAndSoft", "allPhotos"},
       {"sharpandsoft", "SharpOnly", "all", "sharp"}},
      {"/subject/subjectMode",
       {"primaryOnly", "actionDuel", "actionGroup", "checkinBackdrop"},
       {"primaryonly", "checkInBackdrop", "duel", "primaryOnly "}},
  };
  for (const Case& c : cases) {
    for (const char* text : c.accepted) {
      SCOPED_TRACE(std::string(c.pointer) + " = " + text);
      // dump() puts the bare name into quotes and escapes it, because the edit expects JSON text
      // and not a plain string.
      const auto config =
          json::decode<SportsCropConfig>(testing::edited(completeConfig(), c.pointer, Json(text).dump()));
      // The pointer used for the edit also reads the value back, which shows that the name landed
      // in the intended field and is written with the same spelling.
      EXPECT_EQ(json::toJson(config)[Json::json_pointer(c.pointer)], text);
    }
    for (const char* text : c.refused) {
      SCOPED_TRACE(std::string(c.pointer) + " = '" + text + "'");
      EXPECT_THROW(json::decode<SportsCropConfig>(testing::edited(completeConfig(), c.pointer, Json(text).dump())),
                   json::DecodeError);
    }
  }
  // The grade is not part of the configuration, so its names are checked directly against the
  // conversion functions, in both directions.
  for (const char* text : {"sharp", "soft", "outOfFocus"}) {
    // Has to stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(json::caseFromName<FocusGrade>(text)) << text;
    EXPECT_EQ(json::caseName(*json::caseFromName<FocusGrade>(text)), text);
  }
  EXPECT_FALSE(json::caseFromName<FocusGrade>("OutOfFocus"));
  EXPECT_FALSE(json::caseFromName<FocusGrade>("out_of_focus"));
}

// The table holds the full answer for each scope, refusals included, so a scope that admits too
// much fails just like one that admits too little.
TEST(CropFocusScope, AdmitsTheGradesOfItsName) {
  struct Case {
    CropFocusScope scope;
    bool sharp, soft, outOfFocus;
  };
  for (const Case& c : {Case{CropFocusScope::sharpOnly, true, false, false},
                        Case{CropFocusScope::sharpAndSoft, true, true, false},
                        Case{CropFocusScope::allPhotos, true, true, true}}) {
    SCOPED_TRACE(std::string(json::caseName(c.scope)));
    EXPECT_EQ(admits(c.scope, FocusGrade::sharp), c.sharp);
    EXPECT_EQ(admits(c.scope, FocusGrade::soft), c.soft);
    EXPECT_EQ(admits(c.scope, FocusGrade::outOfFocus), c.outOfFocus);
  }
}

TEST(FocusAssessment, WritesTheFaceQualityOnlyWhenMeasuredAndReadsBackWhatItWrote) {
  // Ten fields with the face quality empty, which is why nine keys are expected below.
  FocusAssessment verdict{0.61, 0.42, 0.55, 0.31, std::nullopt, 0.27, true, true, 0.48, FocusGrade::soft};
  Json written = json::toJson(verdict);
  EXPECT_EQ(written.size(), 9u);
  EXPECT_FALSE(written.contains("faceCaptureQuality"));
  EXPECT_EQ(written["grade"], "soft");
  EXPECT_EQ(json::fromJson<FocusAssessment>(written), verdict);

  verdict.faceCaptureQuality = 0.0;  // a measured zero is a value, not an absence
  written = json::toJson(verdict);
  EXPECT_EQ(written["faceCaptureQuality"], 0.0);
  EXPECT_EQ(json::fromJson<FocusAssessment>(written), verdict);

  // At this point the document includes the face quality, so the loop removes each of the ten keys
  // once, the optional one among them.
  for (const std::string& pointer : testing::keyPointers(written)) {
    SCOPED_TRACE(pointer);
    const std::string bytes = testing::edited(written, pointer, "REMOVE");
    if (pointer == "/faceCaptureQuality") {
      EXPECT_FALSE(json::decode<FocusAssessment>(bytes).faceCaptureQuality);
    } else {
      EXPECT_THROW(json::decode<FocusAssessment>(bytes), json::DecodeError);
    }
  }
}

TEST(CropStyleProfile, EveryKeyIsRequiredAtEveryDepth) {
  const Json doc = completeProfile();
  const CropStyleProfile p = json::fromJson<CropStyleProfile>(doc);
  // The score of 0.66 differs from the constructor's 0.7, so a decoder that skipped the sample's
  // "focusScore" would fail here.
  EXPECT_EQ(p, (CropStyleProfile{"Soccer tight", 2, 0.8, 0.8, 0.07, 0.04, 0.12, 0.47, 0.81, 1,
                                 {CropTrainingSample{"p1", 1.5, 0.2, 0.6, 0.4, 0.55, -0.3, 2, 0.8, 0.75, -0.02, 0.05,
                                                     0.1, 0.66}}}));
  EXPECT_EQ(json::fromJson<CropStyleProfile>(json::toJson(p)), p);
  // "samples" too, and a sample's "focusScore" although the constructor has a default for it
  for (const std::string& pointer : testing::keyPointers(doc)) {
    SCOPED_TRACE(pointer);
    EXPECT_THROW(json::decode<CropStyleProfile>(testing::edited(doc, pointer, "REMOVE")), json::DecodeError);
    // Unlike the configuration, the profile has no optional key, so a null is refused just as a
    // removed key is.
    EXPECT_THROW(json::decode<CropStyleProfile>(testing::edited(doc, pointer, "null")), json::DecodeError);
  }
}

TEST(CropStyleProfile, AnEmptySampleListIsValidAndIsWritten) {
  // An empty list is a value, whereas a missing one is an error. The document still says
  // "sampleCount": 1, and decoding accepts that without comparing it with the list.
  const auto p = json::decode<CropStyleProfile>(testing::edited(completeProfile(), "/samples", "[]"));
  EXPECT_TRUE(p.samples.empty());
  const Json written = json::toJson(CropStyleProfile{});
  // All 11 keys are written, the empty "samples" among them. Leaving it out would make the default
  // profile unreadable, because the key is required on reading.
  EXPECT_EQ(written.size(), 11u);
  EXPECT_EQ(written["samples"], Json::array());
  EXPECT_EQ(written["name"], "Default Sports 3:2");
  EXPECT_EQ(json::fromJson<CropStyleProfile>(written), CropStyleProfile{});
}

TEST(CropStyleProfile, StoredSamplesAreTakenAsTheyStand) {
  // The learning clamps a sample once, when it makes it; a stored sample that lies outside those
  // ranges (an older learner, a hand edit) is kept as written, not clamped again on reading.
  struct Case {
    const char* pointer;
    double value;
  };
  for (const Case& c : {Case{"/samples/0/fillHeight", 5.0}, Case{"/samples/0/focusScore", -1.0},
                        Case{"/samples/0/subjectCenterX", 1.75}, Case{"/samples/0/headroomRatio", -0.9},
                        Case{"/samples/0/imageAspect", 0.0}, Case{"/samples/0/playerCount", -4}}) {
    SCOPED_TRACE(c.pointer);
    // The values are doubles, so the player count is inserted as -4.0. The integer field takes it
    // because the value is whole, and get<double>() converts it back for the comparison.
    const std::string bytes = testing::edited(completeProfile(), c.pointer, Json(c.value).dump());
    const Json reread = json::toJson(json::decode<CropStyleProfile>(bytes));
    EXPECT_EQ(reread[Json::json_pointer(c.pointer)].get<double>(), c.value);
  }
}

// One bad value inside one sample fails the whole profile; the sample is not dropped with the rest
// kept. The count 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
TEST(CropStyleProfile, SampleValuesOfTheWrongKindFail) {
  struct Case {
    const char* name;
    const char* pointer;
    const char* replacement;
  };
  const Case cases[] = {{"realPlayerCount", "/samples/0/playerCount", "4.5"},
                        {"overflowingFocusScore", "/samples/0/focusScore", "1e400"},
                        {"numberForPhotoId", "/samples/0/photoId", "7"},
                        {"sampleNotAnObject", "/samples/0", "\"p1\""},
                        {"realVersion", "/version", "1.5"},
                        {"integerBeyondRange", "/sampleCount", "9223372036854775808"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(json::decode<CropStyleProfile>(testing::edited(completeProfile(), c.pointer, c.replacement)),
                 json::DecodeError);
  }
}

}  // namespace
}  // namespace veltrim
