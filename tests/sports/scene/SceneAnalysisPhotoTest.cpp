// The whole scene analysis on darknet's public-domain person and kite beach photos and a generated
// football photo (darknet's walker on a drawn pitch, a drawn ball at her feet), with the model pack
// and on the Debian-only stack.
// Checked loosely where the models judge, exactly where the analysis must repeat itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/ImageLoader.h"
#include "platform/json/JsonCodec.h"
#include "sports/scene/SportsSubjectAnalyzer.h"
#include "tests/sports/scene/SceneFakes.h"
#include "tests/support/GeneratedPhotos.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

const std::string kPerson = "/usr/share/darknet/data/person.jpg";
const std::string kKite = "/usr/share/darknet/data/kite.jpg";

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test itself. It expands to two statements and declares `var` in the caller's scope, so it cannot
// be the body of an unbraced if.
#define PHOTO_OR_SKIP(var, path)                                                         \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " is not installed"; \
  const Image var = ImageLoader::loadOrientedImage(path, 1800)

// The generated football photo (its truth.json beside it) as `var`, and its path as `var##Path`.
#define FOOTBALL_PHOTO(var)                                                     \
  std::string var##Error;                                                       \
  const std::filesystem::path& var##Path = testing::footballPhoto(&var##Error); \
  ASSERT_FALSE(var##Path.empty()) << var##Error;                                \
  const Image var = ImageLoader::loadOrientedImage(var##Path.string(), 1800)

SportsSubjectConfig config(SportsSubjectMode mode = SportsSubjectMode::actionDuel) {
  SportsSubjectConfig c;
  c.subjectMode = mode;
  return c;
}

// Runs the analysis and checks the general scene invariants for the same mode, so a test that
// calls this only has to add what is particular to its photo.
SportsSceneAnalysis analyzeChecked(const Image& image, const AnalysisServices& services,
                                   SportsSubjectMode mode = SportsSubjectMode::actionDuel) {
  const SportsSceneAnalysis s = SportsSubjectAnalyzer::analyze(image, config(mode), {}, services);
  testing::scene::expectSceneInvariants(s, mode);
  return s;
}

// Prints the result without asserting anything. The model-based tests use loose limits, and these
// figures show how near a photo came to one.
void print(const char* name, const SportsSceneAnalysis& s) {
  std::printf("%s: %zu players, %zu targets, %zu bystanders, focus %.3f\n", name, s.allPlayers.size(),
              s.targetPlayers.size(), s.bystanderBoxes.size(), s.focus.focusScore);
  for (const auto& p : s.allPlayers)
    std::printf("  player (%.3f %.3f %.3f %.3f) score %.3f%s\n", p.bodyBox.left, p.bodyBox.top, p.bodyBox.right,
                p.bodyBox.bottom, p.actionScore, p.hasBallNearby ? " ball" : "");
  if (s.targetSubjectBox)
    std::printf("  subject (%.3f %.3f %.3f %.3f) head %.3f feet %.3f\n", s.targetSubjectBox->left,
                s.targetSubjectBox->top, s.targetSubjectBox->right, s.targetSubjectBox->bottom, s.targetHeadTopY,
                s.targetFeetBottomY);
}

// Compares with plain equality, floating-point values included, because repeated runs must agree
// to the last bit. The checks are expectations and not assertions, so one run lists every field
// that differs. A field added to the analysis is not compared until it gets a line here.
void expectSame(const SportsSceneAnalysis& a, const SportsSceneAnalysis& b) {
  EXPECT_EQ(a.allPlayers, b.allPlayers);
  EXPECT_EQ(a.targetPlayers, b.targetPlayers);
  EXPECT_EQ(a.bystanderBoxes, b.bystanderBoxes);
  EXPECT_EQ(a.targetSubjectBox, b.targetSubjectBox);
  EXPECT_EQ(a.targetHeadTopY, b.targetHeadTopY);
  EXPECT_EQ(a.targetFeetBottomY, b.targetFeetBottomY);
  EXPECT_EQ(a.targetFacingDirection, b.targetFacingDirection);
  EXPECT_EQ(a.salientBoxes, b.salientBoxes);
  EXPECT_EQ(a.focus, b.focus);
  EXPECT_EQ(a.usedSaliencyFallback, b.usedSaliencyFallback);
}

AnalysisServices packServices(const std::filesystem::path& resources) {
  return AnalysisServices::real(testing::modelPackLocator(resources));
}

/// Neither the model pack's detector nor its vision models: dlib and OpenCV alone.
AnalysisServices debianServices() {
  // Two switches are needed: the setting turns the model pack off for the vision layer, and the
  // locator below answers "not found" to whatever it is asked.
  vision::VisionSettings settings;
  settings.useModelPack = false;
  return AnalysisServices::real([](const std::string&, const std::string&) { return std::optional<std::filesystem::path>{}; },
                                settings);
}

TEST(SceneAnalysisPhotos, FootballPlayerAndBallMakeTheSubject) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  FOOTBALL_PHOTO(image);
  const AnalysisServices services = packServices(resources);
  const SportsSceneAnalysis s = analyzeChecked(image, services);
  print("football", s);
  const json::Json truth = json::Json::parse(testing::readFile((imagePath.parent_path() / "truth.json").string()));
  // The truth file stores a box as four numbers in the order left, top, right, bottom.
  const auto box = [&](const json::Json& b) { return NormalizedRect{b[0], b[1], b[2], b[3]}; };
  const NormalizedRect player = box(truth["players"]["football"]), ball = box(truth["ball"]);
  // Asserted and not just expected, because front() and the subject box are read below.
  ASSERT_EQ(s.targetPlayers.size(), 1u);
  ASSERT_TRUE(s.targetSubjectBox);
  const NormalizedRect& subject = *s.targetSubjectBox;
  // The ball lies in play beside her boots: the subject is the player with the ball, and no more.
  EXPECT_TRUE(s.targetPlayers.front().hasBallNearby);
  EXPECT_GT(s.targetPlayers.front().bodyBox.iou(player), 0.5);
  EXPECT_GT(player.overlapFraction(subject), 0.9);
  EXPECT_GT(ball.overlapFraction(subject), 0.9);
  // An upper limit on the width, since a subject spanning the whole frame would pass the two
  // coverage checks above. If the player began at 0.4 and the ball ended at 0.6, the subject would
  // have to stay narrower than 0.4.
  EXPECT_LT(subject.width(), 2 * (ball.right - player.left));
}

TEST(SceneAnalysisPhotos, PeopleOfThePersonAndKitePhotosArePlayers) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  PHOTO_OR_SKIP(person, kPerson);
  PHOTO_OR_SKIP(kite, kKite);
  const AnalysisServices services = packServices(resources);
  const SportsSceneAnalysis p = analyzeChecked(person, services);
  print("person", p);
  // Asks the detector directly for a reference box, so the test needs no hand-measured coordinates
  // for this photo.
  const SportsYOLOScene detected = services.people->analyze(person, true, true);
  ASSERT_FALSE(detected.persons.empty());
  // The woman: a player over the detector's person box.
  bool found = false;
  // Looks through the whole list because the position of her player in it is not part of what is
  // tested.
  for (const auto& player : p.allPlayers) found = found || player.bodyBox.iou(detected.persons.front().box) > 0.5;
  EXPECT_TRUE(found);
  const SportsSceneAnalysis k = analyzeChecked(kite, services, SportsSubjectMode::actionGroup);
  print("kite", k);
  // Only a lower limit: how many of the small figures are found is left to the models.
  EXPECT_GE(k.allPlayers.size(), 2u);
}

TEST(SceneAnalysisPhotos, DebianOnlyStackFindsThePeopleWithoutTheDetector) {
  PHOTO_OR_SKIP(person, kPerson);
  FOOTBALL_PHOTO(football);
  // No model pack is required in this test, so it also runs on machines without one. It asks only
  // that somebody is found and framed.
  const AnalysisServices services = debianServices();
  for (const auto& [name, image] : {std::pair{"person", person}, std::pair{"football", football}}) {
    SCOPED_TRACE(name);
    const SportsSceneAnalysis s = analyzeChecked(image, services);
    print(name, s);
    EXPECT_FALSE(s.allPlayers.empty());
    EXPECT_TRUE(s.targetSubjectBox.has_value());
  }
}

TEST(SceneAnalysisPhotos, IdenticalAcrossRunsAndAcrossOneAndTwoWorkers) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  FOOTBALL_PHOTO(football);
  PHOTO_OR_SKIP(kite, kKite);
  const AnalysisServices services = packServices(resources);
  // These runs, made one at a time, are the reference. Both photos use the default mode here, the
  // same one config() gives the threads below.
  const SportsSceneAnalysis footballAlone = analyzeChecked(football, services);
  const SportsSceneAnalysis kiteAlone = analyzeChecked(kite, services);
  expectSame(footballAlone, analyzeChecked(football, services));
  SportsSceneAnalysis footballTogether, kiteTogether;
  // Both threads share one set of services, so state leaking between analyses would show as a
  // difference. Each writes only its own result, and the checks stay on the main thread.
  std::thread first([&] { footballTogether = SportsSubjectAnalyzer::analyze(football, config(), {}, services); });
  std::thread second([&] { kiteTogether = SportsSubjectAnalyzer::analyze(kite, config(), {}, services); });
  // Both threads must have finished before the results they write are read.
  first.join();
  second.join();
  expectSame(footballAlone, footballTogether);
  expectSame(kiteAlone, kiteTogether);
}

}  // namespace
}  // namespace veltrim
