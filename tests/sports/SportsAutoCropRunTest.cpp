// The auto-crop run on a scripted perception: the focus gate, the skip reasons, the crop in both
// coordinate systems, the tilt check, the check-in style, bursts through the run and the window.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "imaging/ImageLoadError.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsPipeline.h"
#include "tests/sports/FakeScenePerception.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::FakeScenePerception;
using testing::sceneWithSubject;

// Builds a request entry whose path is "/photos/<id>.jpg". A photo given to the fake must use the
// same path, because a path it does not know makes its load throw file not found. The default
// orientation "AB" leaves coordinates unchanged.
SportsPhotoInput photo(const std::string& id, double time = 0, const std::string& orientation = "AB") {
  SportsPhotoInput p;
  p.localId = id;
  p.filePath = "/photos/" + id + ".jpg";
  p.fileName = id + ".jpg";
  p.captureTimestamp = time;
  p.orientation = orientation;
  return p;
}

// Runs the real pipeline with the fake's five callbacks in place of loading and analysis. The
// callbacks hold a pointer to `fake`, so it has to outlive the call, and its log and peak add up
// over runs, which is why each case that counts calls builds a new one.
SportsCropResponse run(const SportsCropRequest& request, FakeScenePerception& fake) {
  return SportsPipeline::runAutoCrop(request, AnalysisServices{}, fake.perception());
}

// Finds a result by id, so the callers do not depend on the order of the results. The reference
// points into `response`, which must therefore be a named object and not the temporary returned by
// run().
const SportsPhotoResult& resultOf(const SportsCropResponse& response, const std::string& id) {
  for (const SportsPhotoResult& r : response.results) {
    if (r.localId == id) return r;
  }
  // A missing result ends the test with an exception, since there is no result to refer to.
  throw std::logic_error("no result for " + id);
}

TEST(SportsAutoCropRun, AnEmptyRequestGivesNoResultsAndZeros) {
  FakeScenePerception fake;
  const SportsCropResponse response = run(SportsCropRequest{}, fake);
  EXPECT_EQ(response.version, 1);
  EXPECT_TRUE(response.results.empty());
  EXPECT_EQ(response.summary, SportsRunSummary{});
}

TEST(SportsAutoCropRun, TheFocusGateAdmitsTheGradesOfItsScope) {
  struct Case {
    bool gate;
    CropFocusScope scope;
    FocusGrade grade;
    const char* status;
  };
  using G = FocusGrade;
  using S = CropFocusScope;
  // With the gate on, the scope sets the worst grade admitted: sharpOnly stops at sharp,
  // sharpAndSoft at soft, and allPhotos admits outOfFocus too. The last two rows switch the gate
  // off under the strictest scope, and both photos are cropped, so the scope counts only while the
  // gate is on.
  const std::vector<Case> cases = {
      {true, S::sharpOnly, G::sharp, "cropped"},          {true, S::sharpOnly, G::soft, "focusRejected"},
      {true, S::sharpOnly, G::outOfFocus, "focusRejected"}, {true, S::sharpAndSoft, G::sharp, "cropped"},
      {true, S::sharpAndSoft, G::soft, "cropped"},        {true, S::sharpAndSoft, G::outOfFocus, "focusRejected"},
      {true, S::allPhotos, G::outOfFocus, "cropped"},     {false, S::sharpOnly, G::outOfFocus, "cropped"},
      {false, S::sharpOnly, G::soft, "cropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("gate ") + (c.gate ? "on" : "off") + ", scope " + std::to_string(int(c.scope)) +
                 ", grade " + std::to_string(int(c.grade)));
    FakeScenePerception fake;
    FakeScenePerception::Photo p;
    // The helper writes 0.44 to both the focus score and the subject sharpness, and fixes the
    // background sharpness at 0.2. The figures checked below come from here.
    p.scene = sceneWithSubject({0.35, 0.2, 0.6, 0.9}, 0.44, c.grade);
    // Added to allPlayers but not to targetPlayers, so the expected count of 2 shows that the
    // result counts everyone detected and not just the subject.
    p.scene.allPlayers.push_back(DetectedPlayer({0.05, 0.3, 0.15, 0.8}, std::nullopt));  // a bystander
    // Back focus is reported but does not decide the status: rows with this flag set are still
    // cropped.
    p.scene.focus.backFocusDetected = true;
    fake.add("/photos/a.jpg", p);
    SportsCropRequest request;
    request.config.focus.enableFocusGate = c.gate;
    request.config.focus.cropFocusScope = c.scope;
    request.photos = {photo("a")};
    const SportsCropResponse response = run(request, fake);
    // Stops the test here if the result is missing, because results[0] would then read past the
    // end.
    ASSERT_EQ(response.results.size(), 1u);
    const SportsPhotoResult& r = response.results[0];
    EXPECT_EQ(r.status, c.status);
    // Every analysed photo carries its focus figures and its player count.
    EXPECT_EQ(r.focusGrade, c.grade);
    EXPECT_EQ(r.focusScore, 0.44);
    EXPECT_EQ(r.subjectSharpness, 0.44);
    EXPECT_EQ(r.backgroundSharpness, 0.2);
    EXPECT_TRUE(r.backFocusDetected);
    EXPECT_EQ(r.detectedPlayerCount, 2);
    EXPECT_FALSE(r.skipReason.has_value());
    // The crop flag, the display crop and the raw crop go together: a cropped photo has all three
    // and a rejected one has none.
    const bool cropped = std::string(c.status) == "cropped";
    EXPECT_EQ(r.shouldApplyCrop, cropped);
    EXPECT_EQ(r.displayCrop.has_value(), cropped);
    EXPECT_EQ(r.rawCropLeft.has_value(), cropped);
    // The fake's plumb answer is 1.2 by default, so an angle of 0 here means the answer was not
    // used.
    if (!cropped) {
      EXPECT_EQ(r.recommendedCropAngle, 0);
      EXPECT_FALSE(r.tiltWasSanitized);
      EXPECT_EQ(r.edgeClutterScore, 0);
      EXPECT_EQ(fake.log().plumbExcluded.size(), 0u) << "no tilt check for a rejected photo";
    }
    // A rejected photo still counts as processed; only croppedCount tells the two outcomes apart.
    EXPECT_EQ(response.summary.processedCount, 1);
    EXPECT_EQ(response.summary.croppedCount, cropped ? 1 : 0);
    EXPECT_EQ(response.summary.backFocusCount, 1);
    // The sum is 1 whichever grade the row uses, so the photo is counted in exactly one grade,
    // even when the gate rejects it.
    EXPECT_EQ(response.summary.sharpCount + response.summary.softCount + response.summary.outOfFocusCount, 1);
  }
}

TEST(SportsAutoCropRun, SkipsWithTheirReasons) {
  FakeScenePerception fake;
  FakeScenePerception::Photo unsupported;
  // The fake calls this after it has logged the path and before it returns pixels, so the pipeline
  // sees a failed load and never reaches the analysis.
  unsupported.loadFails = [](const std::string& path) { throw ImageLoadError::unsupportedFormat(path); };
  fake.add("/photos/unsupported.jpg", unsupported);
  FakeScenePerception::Photo broken;
  broken.loadFails = [](const std::string& path) { throw ImageLoadError::decodeFailed(path); };
  fake.add("/photos/broken.jpg", broken);
  // A bare scene has no target subject. It still holds one detected player, which shows that a
  // player alone does not make a subject.
  FakeScenePerception::Photo noSubject;
  noSubject.scene = SportsSceneAnalysis{};
  noSubject.scene.focus.grade = FocusGrade::sharp;
  noSubject.scene.focus.focusScore = 0.7;
  noSubject.scene.allPlayers = {DetectedPlayer({0.1, 0.1, 0.2, 0.5}, std::nullopt)};
  fake.add("/photos/empty.jpg", noSubject);
  // Differs from the photo above only in its grade. It ends as focusRejected and not as
  // no_subject_detected, so the focus gate is applied before the check for a subject.
  FakeScenePerception::Photo blurredEmpty = noSubject;
  blurredEmpty.scene.focus.grade = FocusGrade::outOfFocus;
  fake.add("/photos/blurredempty.jpg", blurredEmpty);
  FakeScenePerception::Photo exhausted;
  // Here the load succeeds and the analysis throws std::bad_alloc. The next photo throws the same
  // type from the load; both must give analysis_failed with the path, and neither may stop the
  // run.
  exhausted.analysisThrows = true;
  fake.add("/photos/exhausted.jpg", exhausted);
  FakeScenePerception::Photo thrower;
  thrower.loadFails = [](const std::string&) { throw std::bad_alloc(); };
  fake.add("/photos/thrower.jpg", thrower);
  fake.add("/photos/fine.jpg", {});

  SportsCropRequest request;
  SportsPhotoInput video = photo("video");
  video.isVideo = true;
  // "missing" was never added to the fake, so its load throws file not found. "fine" comes last
  // and must still be cropped after the failures before it.
  request.photos = {video,        photo("missing"),      photo("unsupported"), photo("broken"), photo("empty"),
                    photo("blurredempty"), photo("exhausted"), photo("thrower"), photo("fine")};
  const SportsCropResponse response = run(request, fake);
  ASSERT_EQ(response.results.size(), request.photos.size());

  // Comparing a whole result, not single fields, also catches a field that the video branch sets
  // by mistake.
  SportsPhotoResult videoResult;
  videoResult.localId = "video";
  videoResult.status = "skipped";
  videoResult.skipReason = "video_skipped";
  EXPECT_EQ(resultOf(response, "video"), videoResult) << "every other field at its default";
  for (const std::string& path : fake.log().loaded) EXPECT_NE(path, "/photos/video.jpg") << "a video is never opened";

  // An ImageLoadError gives its own tag and path, and an exception of another type gives
  // analysis_failed and the path. A photo without a subject was read properly, so its reason names
  // no path.
  const std::vector<std::pair<std::string, std::string>> reasons = {
      {"missing", "file_not_found: /photos/missing.jpg"},
      {"unsupported", "unsupported_format: /photos/unsupported.jpg"},
      {"broken", "decode_failed: /photos/broken.jpg"},
      {"empty", "no_subject_detected"},
      {"exhausted", "analysis_failed: /photos/exhausted.jpg"},
      {"thrower", "analysis_failed: /photos/thrower.jpg"},
  };
  for (const auto& [id, reason] : reasons) {
    SCOPED_TRACE(id);
    const SportsPhotoResult& r = resultOf(response, id);
    EXPECT_EQ(r.status, "skipped");
    EXPECT_EQ(r.skipReason, reason);
    EXPECT_FALSE(r.displayCrop.has_value());
    EXPECT_FALSE(r.shouldApplyCrop);
    // This holds for "empty" as well, although its scene lists one player: a skipped result does
    // not report the count.
    EXPECT_EQ(r.detectedPlayerCount, 0);
  }
  // No subject keeps the focus figures; a failing grade is the gate's verdict, not a skip.
  EXPECT_EQ(resultOf(response, "empty").focusScore, 0.7);
  EXPECT_EQ(resultOf(response, "empty").focusGrade, FocusGrade::sharp);
  EXPECT_EQ(resultOf(response, "blurredempty").status, "focusRejected");
  EXPECT_EQ(resultOf(response, "fine").status, "cropped");

  // Of the nine inputs, seven are skipped: the video, the three load errors, the photo without a
  // subject and the two analysis failures. The two processed ones are "blurredempty", rejected as
  // out of focus, and "fine", cropped. "empty" was graded sharp too, yet sharpCount stays 1.
  const SportsRunSummary& s = response.summary;
  EXPECT_EQ(s.totalInput, 9);
  EXPECT_EQ(s.skippedCount, 7);
  EXPECT_EQ(s.processedCount, 2);
  EXPECT_EQ(s.sharpCount, 1) << "a skipped photo counts in no grade";
  EXPECT_EQ(s.outOfFocusCount, 1);
  EXPECT_EQ(s.croppedCount, 1);
}

// On the real loader: the reasons are its own texts, with the path as the request gave it.
TEST(SportsAutoCropRun, TheRealLoadersTextsBecomeTheReasons) {
  testing::TempDir dir;
  // The name ends in .jpg but the content is text, and the expected reason is unsupported_format,
  // so the extension alone does not make a file readable.
  const std::string notAnImage = dir.write("notes.jpg", "plain text, not a photo");
  SportsCropRequest request;
  SportsPhotoInput missing = photo("missing");
  missing.filePath = dir.path().string() + "/gone.jpg";
  SportsPhotoInput text = photo("text");
  text.filePath = notAnImage;
  request.photos = {missing, text};
  // No perception is passed, so the pipeline uses its own. Both photos fail while loading, so
  // default services are enough.
  const SportsCropResponse response = SportsPipeline::runAutoCrop(request, AnalysisServices{});
  EXPECT_EQ(resultOf(response, "missing").skipReason, "file_not_found: " + missing.filePath);
  EXPECT_EQ(resultOf(response, "text").skipReason, "unsupported_format: " + notAnImage);
  EXPECT_EQ(response.summary.skippedCount, 2);
}

TEST(SportsAutoCropRun, TheRawCropIsTheDisplayCropMappedBack) {
  // "BC" and "DA" are not their own inverses, so mapping in the wrong direction would show there.
  // Under "BC" a display box (0.35, 0.2, 0.6, 0.9) maps back to raw left 0.2, top 1 - 0.6 = 0.4,
  // right 0.9 and bottom 1 - 0.35 = 0.65.
  for (const char* orientation : {"AB", "BC", "CD", "DA", "BA"}) {
    SCOPED_TRACE(orientation);
    FakeScenePerception fake;
    fake.add("/photos/a.jpg", {});
    SportsCropRequest request;
    request.photos = {photo("a", 0, orientation)};
    // Copied by value, because the response is a temporary that is gone after this statement.
    const SportsPhotoResult r = run(request, fake).results.at(0);
    ASSERT_EQ(r.status, "cropped");
    ASSERT_TRUE(r.displayCrop.has_value());
    const NormalizedRect raw = OrientationTransform::displayToRawRect(*r.displayCrop, orientation);
    // Exact equality is fair here, since both sides come from the same mapping of the same crop.
    // The way back below needs a tolerance, because 1 - (1 - x) can round.
    EXPECT_EQ(r.rawCropLeft, raw.left);
    EXPECT_EQ(r.rawCropTop, raw.top);
    EXPECT_EQ(r.rawCropRight, raw.right);
    EXPECT_EQ(r.rawCropBottom, raw.bottom);
    const NormalizedRect back = OrientationTransform::rawToDisplayRect(raw, orientation);
    EXPECT_NEAR(back.left, r.displayCrop->left, 1e-12);
    EXPECT_NEAR(back.bottom, r.displayCrop->bottom, 1e-12);
    // The crop holds the subject.
    EXPECT_LE(r.displayCrop->left, 0.35 + 1e-9);
    EXPECT_GE(r.displayCrop->right, 0.6 - 1e-9);
  }
}

TEST(SportsAutoCropRun, TheTiltCheckAndWhatItReplaces) {
  // One row of the tilt table: the switch, the angle the fake measures, the three tilt settings
  // the photo already has, then the expected angle and sanitized flag.
  struct Case {
    const char* name;
    std::optional<bool> verify;
    double newAngle;
    std::optional<double> cropAngle;
    std::optional<std::int64_t> upright;
    std::optional<double> rotate;
    double angle;
    bool sanitized;
  };
  // Sanitized is expected when the new angle is at least 0.5 in size, when an existing crop angle
  // or perspective rotation is over 0.35 in size, or when an upright mode other than 0 is set. The
  // angle is reported either way: existing 0.35 with new 0.2 gives 0.2 and false, while existing
  // -0.36 gives 0.2 and true.
  const std::vector<Case> cases = {
      {"absent verifies", std::nullopt, 1.2, {}, {}, {}, 1.2, true},
      {"off: nothing, even over an existing angle", false, 1.2, 2.0, {}, {}, 0, false},
      {"existing 0.35 is noise", true, 0.2, 0.35, {}, {}, 0.2, false},
      {"existing -0.36 is replaced", true, 0.2, -0.36, {}, {}, 0.2, true},
      {"new 0.5 is worth it", true, 0.5, {}, {}, {}, 0.5, true},
      {"new -0.49 is not", true, -0.49, {}, {}, {}, -0.49, false},
      {"an upright mode is replaced", true, 0, {}, 2, {}, 0, true},
      {"upright 0 is none", true, 0, {}, 0, {}, 0, false},
      {"perspective rotate 0.36", true, 0, {}, {}, 0.36, 0, true},
      {"perspective rotate 0.35", true, 0, {}, {}, -0.35, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScenePerception fake;
    // The second value is true in each row, so a false allowPerspectiveUpright below can come only
    // from the check being switched off.
    fake.plumb = {c.newAngle, true};
    FakeScenePerception::Photo p;
    p.scene.allPlayers.push_back(DetectedPlayer({0.05, 0.3, 0.15, 0.8}, std::nullopt));
    fake.add("/photos/a.jpg", p);
    SportsCropRequest request;
    request.config.autoVerifyTilt = c.verify;
    SportsPhotoInput input = photo("a");
    input.existingCropAngle = c.cropAngle;
    input.existingPerspectiveUpright = c.upright;
    input.existingPerspectiveRotate = c.rotate;
    request.photos = {input};
    const SportsCropResponse response = run(request, fake);
    const SportsPhotoResult& r = response.results.at(0);
    EXPECT_EQ(r.recommendedCropAngle, c.angle);
    EXPECT_EQ(r.tiltWasSanitized, c.sanitized);
    EXPECT_EQ(response.summary.tiltSanitizedCount, c.sanitized ? 1 : 0);
    // An absent setting counts as on, as in the first row.
    const bool verified = c.verify.value_or(true);
    EXPECT_EQ(r.allowPerspectiveUpright, verified);
    // Must hold before the first entry is read below; with the check off the log is empty.
    ASSERT_EQ(fake.log().plumbExcluded.size(), verified ? 1u : 0u);
    if (verified) {
      // Every player's body is left out of the measurement, bystanders too.
      const std::vector<NormalizedRect> bodies = {NormalizedRect{0.35, 0.2, 0.6, 0.9},
                                                  NormalizedRect{0.05, 0.3, 0.15, 0.8}};
      EXPECT_EQ(fake.log().plumbExcluded[0], bodies);
    }
    EXPECT_EQ(fake.log().rollCalls, 0);
  }
}

TEST(SportsAutoCropRun, ACheckinStyleNameSwitchesTheModeAndMeasuresTheBackdrop) {
  // The three names differ in case, hyphen and position of the word, so the match ignores case and
  // finds the word inside a longer name.
  for (const char* name : {"Team BACKDROP", "Check-In wall", "CHECKIN"}) {
    SCOPED_TRACE(name);
    FakeScenePerception fake;
    // The roll and the plumb angle differ on purpose: a result of 1.4 can only have come from the
    // roll, and 2.0 would mean the plumb check was used.
    fake.roll = 1.4;
    fake.plumb = {2.0, true};
    fake.backdrop.backdropBox = NormalizedRect{0.1, 0.05, 0.9, 0.7};
    fake.add("/photos/a.jpg", {});
    FakeScenePerception::Photo found;
    // Gives photo b an overhead box from its own analysis, so of the two photos only a has to ask
    // the detector.
    found.scene.protectedOverheadBox = NormalizedRect{0.3, 0.05, 0.7, 0.15};
    fake.add("/photos/b.jpg", found);
    SportsCropRequest request;
    request.profile.name = name;
    // A mode the style name has to override, as the analysis log shows below.
    request.config.subject.subjectMode = SportsSubjectMode::actionDuel;
    request.photos = {photo("a"), photo("b")};
    const SportsCropResponse response = run(request, fake);
    ASSERT_EQ(fake.log().subjects.size(), 2u);
    for (const SportsSubjectConfig& s : fake.log().subjects) EXPECT_EQ(s.subjectMode, SportsSubjectMode::checkinBackdrop);
    // The analysis's own boxes are kept; only a photo without either asks the backdrop detector.
    EXPECT_EQ(fake.log().backdropCalls, 1);
    // A wide style's tilt is the backdrop roll, without perspective.
    EXPECT_EQ(fake.log().rollCalls, 2);
    EXPECT_TRUE(fake.log().plumbExcluded.empty());
    for (const SportsPhotoResult& r : response.results) {
      EXPECT_EQ(r.status, "cropped");
      EXPECT_EQ(r.recommendedCropAngle, 1.4);
      EXPECT_FALSE(r.allowPerspectiveUpright);
      EXPECT_EQ(r.edgeClutterScore, 0) << "no clutter measure for a wide style";
    }
  }
  // An ordinary name keeps the request's mode and the plumb check.
  FakeScenePerception fake;
  fake.add("/photos/a.jpg", {});
  SportsCropRequest request;
  request.profile.name = "Football tight";
  request.config.subject.subjectMode = SportsSubjectMode::actionDuel;
  request.photos = {photo("a")};
  // The response is dropped because the checks below read only the fake's log.
  run(request, fake);
  EXPECT_EQ(fake.log().subjects.at(0).subjectMode, SportsSubjectMode::actionDuel);
  EXPECT_EQ(fake.log().backdropCalls, 0);
  EXPECT_EQ(fake.log().plumbExcluded.size(), 1u);
}

TEST(SportsAutoCropRun, ABurstKeepsItsSharpestFrameAndTheSummaryFollows) {
  FakeScenePerception fake;
  // The gaps are 0.5, 0.5 and 2.5 seconds. With a limit of 2.0 the first three frames form cluster
  // 1 and f3 starts cluster 2. Keeping one frame per cluster leaves f1 with 0.9, and f3 stays with
  // 0.65 although f2, rejected with 0.7, scores higher.
  const double scores[] = {0.6, 0.9, 0.7, 0.65};
  const double times[] = {10.0, 10.5, 11.0, 13.5};
  SportsCropRequest request;
  // With the gate off, a rejection here can come only from the burst step.
  request.config.focus.enableFocusGate = false;
  request.config.focus.sportsBurstEnabled = true;
  request.config.focus.burstMaxGapSeconds = 2.0;
  request.config.focus.burstKeepTopCount = 1;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "f" + std::to_string(i);
    FakeScenePerception::Photo p;
    p.scene = sceneWithSubject({0.35, 0.2, 0.6, 0.9}, scores[i]);
    fake.add("/photos/" + id + ".jpg", p);
    request.photos.push_back(photo(id, times[i]));
  }
  const SportsCropResponse response = run(request, fake);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"f0", "burstRejected"}, {"f1", "cropped"}, {"f2", "burstRejected"}, {"f3", "cropped"}};
  for (const auto& [id, status] : expected) {
    SCOPED_TRACE(id);
    const SportsPhotoResult& r = resultOf(response, id);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.shouldApplyCrop, std::string(status) == "cropped");
    EXPECT_TRUE(r.displayCrop.has_value()) << "a rejected frame keeps its crop";
    // `id` is a C string, so one side is made a std::string to compare the text and not the
    // pointers.
    EXPECT_EQ(r.burstClusterId, id == std::string("f3") ? 2 : 1);
  }
  // Frames rejected by the burst step still count as processed, but no longer as cropped.
  EXPECT_EQ(response.summary.processedCount, 4);
  EXPECT_EQ(response.summary.croppedCount, 2);
}

// The frames are 0.1 seconds apart, close enough for one burst, and the request leaves
// sportsBurstEnabled at its default. Real clusters are numbered from 1, so 0 marks a photo without
// one.
TEST(SportsAutoCropRun, WithBurstsOffEveryClusterIdIsZero) {
  FakeScenePerception fake;
  SportsCropRequest request;
  for (int i = 0; i < 3; ++i) {
    fake.add("/photos/f" + std::to_string(i) + ".jpg", {});
    request.photos.push_back(photo("f" + std::to_string(i), 0.1 * i));
  }
  for (const SportsPhotoResult& r : run(request, fake).results) {
    EXPECT_EQ(r.status, "cropped");
    EXPECT_EQ(r.burstClusterId, 0);
  }
}

TEST(SportsAutoCropRun, AtMostTwoPhotosAtOnce) {
  // The setting is limited to the range 1 to 2: -3 and 0 still run one photo at a time, and 16
  // gives no more than two.
  const std::vector<std::pair<std::int64_t, int>> cases = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {16, 2}};
  for (const auto& [maxConcurrency, peak] : cases) {
    SCOPED_TRACE("maxConcurrency " + std::to_string(maxConcurrency));
    FakeScenePerception fake;
    // A load waits until the peak has reached two or this time is over. When one is expected, each
    // of the five loads waits the full 30 ms, which gives a wrongly started second load time to
    // show. When two are expected, the wait ends as soon as they meet, so the 2000 ms are used up
    // only if no second load comes.
    fake.meetTimeout = std::chrono::milliseconds(peak == 1 ? 30 : 2000);
    SportsCropRequest request;
    request.config.maxConcurrency = maxConcurrency;
    for (int i = 0; i < 5; ++i) {
      fake.add("/photos/f" + std::to_string(i) + ".jpg", {});
      request.photos.push_back(photo("f" + std::to_string(i)));
    }
    const SportsCropResponse response = run(request, fake);
    EXPECT_EQ(fake.peakInFlight(), peak);
    EXPECT_EQ(response.results.size(), 5u);
    EXPECT_EQ(response.summary.croppedCount, 5);
  }
}

}  // namespace
}  // namespace veltrim
