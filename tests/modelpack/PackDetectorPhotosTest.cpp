// The person, ball and pose detector with the model pack's real models, on darknet's public-domain
// person photo and a generated football photo made from it.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "analysis/SportsYOLODetector.h"
#include "imaging/ImageLoader.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/GeneratedPhotos.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

Image photo(const char* path) {
  if (!std::filesystem::exists(path)) return {};
  return ImageLoader::loadOrientedImage(path, 2048);
}

NormalizedRect truthBox(const json::Json& box) {
  return {box[0].get<double>(), box[1].get<double>(), box[2].get<double>(), box[3].get<double>()};
}

TEST(PackDetectorPhotos, FootballPhotoHasThePlayerAndTheBall) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  std::string error;
  const std::filesystem::path& path = testing::footballPhoto(&error);
  ASSERT_FALSE(path.empty()) << error;
  const Image image = photo(path.c_str());
  const auto truth = json::Json::parse(testing::readFile((path.parent_path() / "truth.json").string()));
  SportsYOLODetector detector(testing::modelPackLocator(resources));
  const SportsYOLOScene scene = detector.analyze(image, true);
  EXPECT_TRUE(scene.usedYOLO);
  EXPECT_TRUE(scene.usedPose);
  ASSERT_EQ(scene.persons.size(), 1u);
  ASSERT_EQ(scene.balls.size(), 1u);
  // The player stands three quarters of the frame high; the ball lies beside her boots, its box
  // about a tenth of hers in height.
  EXPECT_GT(scene.persons.front().box.iou(truthBox(truth["players"]["football"])), 0.7);
  EXPECT_GT(scene.balls.front().box.iou(truthBox(truth["ball"])), 0.5);
}

TEST(PackDetectorPhotos, StandingPersonsJointsLieOnTheBodyFromHeadToFeet) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const Image image = photo("/usr/share/darknet/data/person.jpg");
  if (image.empty()) GTEST_SKIP() << "darknet's person.jpg is not installed";
  SportsYOLODetector detector(testing::modelPackLocator(resources));
  const SportsYOLOScene scene = detector.analyze(image, true);
  ASSERT_TRUE(scene.usedPose);
  ASSERT_EQ(scene.poses.size(), 1u);  // the woman; the dog and the horse are no persons
  const YOLOPosePerson& p = scene.poses.front();
  auto y = [&](int joint) { return p.keypoints[static_cast<std::size_t>(joint)].y; };
  auto meanY = [&](int a, int b) { return (y(a) + y(b)) / 2; };
  EXPECT_LT(y(0), meanY(5, 6));            // nose above the shoulders
  EXPECT_LT(meanY(5, 6), meanY(11, 12));  // shoulders above the hips
  EXPECT_LT(meanY(11, 12), meanY(13, 14));
  EXPECT_LT(meanY(13, 14), meanY(15, 16));  // knees above the ankles
  for (const auto& k : p.keypoints) {
    EXPECT_GE(k.x, p.box.left - 0.05);
    EXPECT_LE(k.x, p.box.right + 0.05);
    EXPECT_GE(k.y, p.box.top - 0.05);
    EXPECT_LE(k.y, p.box.bottom + 0.05);
  }
  EXPECT_FALSE(p.isLikelySeated());
  EXPECT_NEAR(p.estimatedFeetBottomY(), p.box.bottom, 0.1);
}

}  // namespace
}  // namespace veltrim
