/*
 * Checks the vision interface on literal values and blank images, so no sample photo is needed.
 * The geometry and joint helpers are tested as plain functions. The fake and the real service are
 * both driven through perform(image, request), where the request's flags choose which result lists
 * may be filled. Boxes are fractions of the image measured from the bottom left.
 */
#include "platform/vision/VisionService.h"

#include <gtest/gtest.h>

#include "platform/vision/fake/FakeVisionService.h"

namespace veltrim::vision {
namespace {

// A landmark is a fraction of the face box, so it is scaled by the box, shifted by the box's
// corner and only then scaled to pixels. The third point gives x = (0.2 + 0.5 x 0.4) x 1000 = 400
// and y = (0.1 + 0.25 x 0.5) x 800 = 180, with no vertical flip.
TEST(VisionGeometry, LandmarkPointsMapThroughTheFaceBoxIntoBottomLeftPixels) {
  FaceLandmarkRegion region{{{0, 0}, {1, 1}, {0.5, 0.25}}};
  const VisionRect box{0.2, 0.1, 0.4, 0.5};
  const auto points = region.pointsInImage(box, 1000, 800);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_DOUBLE_EQ(points[0].x, 200);
  EXPECT_DOUBLE_EQ(points[0].y, 80);
  EXPECT_DOUBLE_EQ(points[1].x, 600);
  EXPECT_DOUBLE_EQ(points[1].y, 480);
  EXPECT_DOUBLE_EQ(points[2].x, 400);
  EXPECT_DOUBLE_EQ(points[2].y, 180);
}

TEST(VisionGeometry, IntersectionOverUnion) {
  EXPECT_DOUBLE_EQ(intersectionOverUnion({0, 0, 1, 1}, {0, 0, 1, 1}), 1);
  // Two 2 x 1 boxes shifted by 1 share an area of 1 and cover 2 + 2 - 1 = 3.
  EXPECT_DOUBLE_EQ(intersectionOverUnion({0, 0, 2, 1}, {1, 0, 2, 1}), 1.0 / 3);
  EXPECT_EQ(intersectionOverUnion({0, 0, 1, 1}, {1, 0, 1, 1}), 0);  // touching
  // Two empty boxes have a union of 0, and the result must be 0 rather than the NaN of 0 / 0.
  EXPECT_EQ(intersectionOverUnion({0, 0, 0, 0}, {0, 0, 0, 0}), 0);
}

TEST(BodyJoint, NamesFollowTheEnumeration) {
  EXPECT_EQ(bodyJointName(BodyJoint::nose), "nose");
  EXPECT_EQ(bodyJointName(BodyJoint::neck), "neck");
  EXPECT_EQ(bodyJointName(BodyJoint::root), "root");
  EXPECT_EQ(bodyJointName(BodyJoint::rightAnkle), "rightAnkle");
  HumanBodyPose pose{{{BodyJoint::neck, {0.5, 0.8}, 0.9}}};
  EXPECT_TRUE(pose.point(BodyJoint::neck));
  // A joint that the pose does not list comes back empty, not as a point at the origin.
  EXPECT_FALSE(pose.point(BodyJoint::root));
}

TEST(FakeVisionService, AnswersOnlyWhatWasAskedAndRefinesInputFacesSeparately) {
  auto fake = std::make_shared<FakeVisionService>();
  fake->results.faceRectangles = {FaceObservation::fromBoundingBox({0.1, 0.1, 0.2, 0.2})};
  fake->results.faceLandmarks = {FaceObservation::fromBoundingBox({0.1, 0.1, 0.2, 0.2})};
  fake->results.salientObjects = {{0, 0, 1, 1}};
  // The refined face sits at 0.5 and the canned landmarks at 0.1, so the x checked below tells
  // which of the two lists answered.
  fake->refinedFaces = {FaceObservation::fromBoundingBox({0.5, 0.5, 0.1, 0.1})};
  const Image image(40, 30, 3);

  VisionResults r = fake->perform(image, {.faceRectangles = true});
  EXPECT_EQ(r.faceRectangles.size(), 1u);
  EXPECT_TRUE(r.faceLandmarks.empty());
  EXPECT_TRUE(r.salientObjects.empty());

  r = fake->perform(image, {.faceLandmarks = true, .landmarkInputFaces = std::vector<VisionRect>{{0.5, 0.5, 0.1, 0.1}}});
  ASSERT_EQ(r.faceLandmarks.size(), 1u);
  EXPECT_DOUBLE_EQ(r.faceLandmarks[0].boundingBox.x, 0.5);

  const auto calls = fake->performCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].width, 40);
  EXPECT_TRUE(calls[1].request.landmarkInputFaces);
}

TEST(DlibOpenCvVisionService, DegenerateImagesFindNothingAndNeverThrow) {
  const auto vision = createVisionService({.useModelPack = false});  // wherever the test runs from
  const VisionRequest everything{.faceRectangles = true,
                                 .faceLandmarks = true,
                                 .faceCaptureQuality = true,
                                 .featurePrint = true,
                                 .humanRectangles = true,
                                 .humanBodyPose = true,
                                 .attentionSaliency = true,
                                 .textRectangles = true};
  const VisionRequest refine{.faceLandmarks = true, .landmarkInputFaces = std::vector<VisionRect>{{0, 0, 1, 1}}};
  for (const Image& image : {Image(), Image(1, 1, 3), Image(3, 3, 1), Image(7, 900, 4), Image(900, 7, 3)}) {
    SCOPED_TRACE(std::to_string(image.width()) + "x" + std::to_string(image.height()));
    // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its own,
    // and the checks after it need the result.
    VisionResults r;
    ASSERT_NO_THROW(r = vision->perform(image, everything));
    EXPECT_TRUE(r.faceRectangles.empty() && r.faceLandmarks.empty() && r.faceCaptureQuality.empty());
    EXPECT_TRUE(r.humanRectangles.empty() && r.salientObjects.empty() && r.textRectangles.empty());
    // A feature print needs both sides to be at least 4 pixels: the 7 x 900 and 900 x 7 strips get
    // one, the three smaller images do not.
    EXPECT_EQ(r.featurePrint.has_value(), image.width() >= 4 && image.height() >= 4);
    ASSERT_NO_THROW(r = vision->perform(image, refine));
    EXPECT_TRUE(r.faceLandmarks.empty());
    EXPECT_TRUE(vision->coreImageFaces(image).empty());
  }
}

}  // namespace
}  // namespace veltrim::vision
