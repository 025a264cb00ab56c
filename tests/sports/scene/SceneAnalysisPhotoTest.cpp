// The whole scene analysis on public-domain photos of Debian packages (opencv-doc's football
// player, darknet's person and kite beach), with the model pack and on the Debian-only stack.
// Checked loosely where the models judge, exactly where the analysis must repeat itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/ImageLoader.h"
#include "sports/scene/SportsSubjectAnalyzer.h"
#include "tests/sports/scene/SceneFakes.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

const std::string kMessi = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
const std::string kPerson = "/usr/share/darknet/data/person.jpg";
const std::string kKite = "/usr/share/darknet/data/kite.jpg";

#define PHOTO_OR_SKIP(var, path)                                                         \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " is not installed"; \
  const Image var = ImageLoader::loadOrientedImage(path, 1800)

SportsSubjectConfig config(SportsSubjectMode mode = SportsSubjectMode::actionDuel) {
  SportsSubjectConfig c;
  c.subjectMode = mode;
  return c;
}

SportsSceneAnalysis analyzeChecked(const Image& image, const AnalysisServices& services,
                                   SportsSubjectMode mode = SportsSubjectMode::actionDuel) {
  const SportsSceneAnalysis s = SportsSubjectAnalyzer::analyze(image, config(mode), {}, services);
  testing::scene::expectSceneInvariants(s, mode);
  return s;
}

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
  vision::VisionSettings settings;
  settings.useModelPack = false;
  return AnalysisServices::real([](const std::string&, const std::string&) { return std::optional<std::filesystem::path>{}; },
                                settings);
}

TEST(SceneAnalysisPhotos, FootballPlayerAndBallMakeTheSubject) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  PHOTO_OR_SKIP(image, kMessi);
  const AnalysisServices services = packServices(resources);
  const SportsSceneAnalysis s = analyzeChecked(image, services);
  print("messi5", s);
  const SportsYOLOScene detected = services.people->analyze(image, true, true);
  ASSERT_FALSE(detected.balls.empty());
  ASSERT_FALSE(s.targetPlayers.empty());
  ASSERT_TRUE(s.targetSubjectBox);
  const NormalizedRect& ball = detected.balls.front().box;
  const NormalizedRect& subject = *s.targetSubjectBox;
  // The detector's ball touches the bottom edge (0.989), so it is no match ball in play and the
  // subject is the player's box, which holds most of the ball at his feet.
  EXPECT_GT(ball.overlapFraction(subject), 0.75);
  EXPECT_GT(s.targetPlayers.front().bodyBox.height(), 0.5);
  EXPECT_LT(subject.width(), 0.9);  // the player and the ball, not the whole frame
}

TEST(SceneAnalysisPhotos, PeopleOfThePersonAndKitePhotosArePlayers) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  PHOTO_OR_SKIP(person, kPerson);
  PHOTO_OR_SKIP(kite, kKite);
  const AnalysisServices services = packServices(resources);
  const SportsSceneAnalysis p = analyzeChecked(person, services);
  print("person", p);
  const SportsYOLOScene detected = services.people->analyze(person, true, true);
  ASSERT_FALSE(detected.persons.empty());
  // The woman: a player over the detector's person box.
  bool found = false;
  for (const auto& player : p.allPlayers) found = found || player.bodyBox.iou(detected.persons.front().box) > 0.5;
  EXPECT_TRUE(found);
  const SportsSceneAnalysis k = analyzeChecked(kite, services, SportsSubjectMode::actionGroup);
  print("kite", k);
  EXPECT_GE(k.allPlayers.size(), 2u);
}

TEST(SceneAnalysisPhotos, DebianOnlyStackFindsThePeopleWithoutTheDetector) {
  PHOTO_OR_SKIP(person, kPerson);
  PHOTO_OR_SKIP(messi, kMessi);
  const AnalysisServices services = debianServices();
  for (const auto& [name, image] : {std::pair{"person", person}, std::pair{"messi5", messi}}) {
    SCOPED_TRACE(name);
    const SportsSceneAnalysis s = analyzeChecked(image, services);
    print(name, s);
    EXPECT_FALSE(s.allPlayers.empty());
    EXPECT_TRUE(s.targetSubjectBox.has_value());
  }
}

TEST(SceneAnalysisPhotos, IdenticalAcrossRunsAndAcrossOneAndTwoWorkers) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  PHOTO_OR_SKIP(messi, kMessi);
  PHOTO_OR_SKIP(kite, kKite);
  const AnalysisServices services = packServices(resources);
  const SportsSceneAnalysis messiAlone = analyzeChecked(messi, services);
  const SportsSceneAnalysis kiteAlone = analyzeChecked(kite, services);
  expectSame(messiAlone, analyzeChecked(messi, services));
  SportsSceneAnalysis messiTogether, kiteTogether;
  std::thread first([&] { messiTogether = SportsSubjectAnalyzer::analyze(messi, config(), {}, services); });
  std::thread second([&] { kiteTogether = SportsSubjectAnalyzer::analyze(kite, config(), {}, services); });
  first.join();
  second.join();
  expectSame(messiAlone, messiTogether);
  expectSame(kiteAlone, kiteTogether);
}

}  // namespace
}  // namespace veltrim
