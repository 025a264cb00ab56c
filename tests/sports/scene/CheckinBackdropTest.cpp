/*
 * Paints check-in corners and checks where the detection puts the backdrop box and the box round
 * overhead text. A Scene gives the layout as fractions of the photo, paint() turns it into pixels,
 * and detect() loads the text lines into the fake vision service before running the detection on
 * both. The panel is looked for in a small rendering, so its edges are compared within 0.03; text
 * boxes come straight from the service and must match to rounding. The tests go through panels,
 * text filters, the rules that join the two, and a strip too narrow to render.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/vision/fake/FakeVisionService.h"
#include "sports/scene/CheckinBackdrop.h"
#include "tests/sports/scene/SceneImages.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;
using namespace testing::scene;

// The panel is the only near-white colour here, so a scene painted without it has no bright area
// for the detection to find.
const cv::Vec3b kWall{60, 60, 70}, kPanel{235, 235, 230}, kFloor{120, 90, 60}, kCoat{30, 35, 45};

// By default the panel ends at 0.82, where the floor begins, and the group's top at 0.45 is the
// head line that most tests pass to detect().
struct Scene {
  NormalizedRect panel{0.1, 0.12, 0.9, 0.82};
  cv::Vec3b wall = kWall;
  double floorFrom = 0.82;
  NormalizedRect group{0.3, 0.45, 0.7, 1.0};
  // A rendering 240 wide has 180 rows at this size, so one rendering pixel covers 5 photo pixels.
  // The row numbers quoted further down depend on it.
  int width = 1200, height = 900;
};

// A check-in corner: a wall, a bright panel, a floor below it and dark-coated guests standing in
// front (the group box).
cv::Mat paint(const Scene& s) {
  // Later layers cover earlier ones: the floor cuts off a panel that reaches too low, and the
  // group goes last because it stands in front of both.
  cv::Mat photo = flat(s.width, s.height, s.wall);
  const auto rect = [&](const NormalizedRect& r) {
    return cv::Rect(cv::Point(static_cast<int>(r.left * s.width), static_cast<int>(r.top * s.height)),
                    cv::Point(static_cast<int>(r.right * s.width), static_cast<int>(r.bottom * s.height)));
  };
  photo(rect(s.panel)).setTo(cv::Scalar(kPanel[0], kPanel[1], kPanel[2]));
  photo(rect({0, s.floorFrom, 1, 1})).setTo(cv::Scalar(kFloor[0], kFloor[1], kFloor[2]));
  photo(rect(s.group)).setTo(cv::Scalar(kCoat[0], kCoat[1], kCoat[2]));
  return photo;
}

// Text lines as the vision layer reports them (origin bottom-left).
vision::VisionRect textLine(const NormalizedRect& r) { return {r.left, 1 - r.bottom, r.width(), r.height()}; }

class CheckinBackdropTest : public ::testing::Test {
 protected:
  analyzer::CheckinBackdrop detect(const cv::Mat& photo, const NormalizedRect& group, double headLine,
                                   const std::vector<NormalizedRect>& text = {}) {
    // The fake keeps its results between calls, so without this the lines of one table case would
    // still be there in the next.
    fake_->results.textRectangles.clear();
    for (const NormalizedRect& r : text) fake_->results.textRectangles.push_back(textLine(r));
    return analyzer::detectCheckinBackdropAndText(toImage(photo), group, headLine, *fake_);
  }

  // GoogleTest builds a new fixture for each test, so the recorded calls start from none and can
  // be counted exactly.
  std::shared_ptr<vision::FakeVisionService> fake_ = std::make_shared<vision::FakeVisionService>();
};

void expectBox(const std::optional<NormalizedRect>& got, const NormalizedRect& want, double tolerance) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->left, want.left, tolerance);
  EXPECT_NEAR(got->top, want.top, tolerance);
  EXPECT_NEAR(got->right, want.right, tolerance);
  EXPECT_NEAR(got->bottom, want.bottom, tolerance);
}

TEST_F(CheckinBackdropTest, BrightPanelBehindTheGroupIsTheBackdrop) {
  const Scene s;
  const analyzer::CheckinBackdrop found = detect(paint(s), s.group, 0.45);
  // Edges are found a few rendering rows and columns outside the panel (the first row or column
  // whose samples straddle it).
  expectBox(found.backdropBox, s.panel, 0.03);
  EXPECT_FALSE(found.protectedOverheadBox.has_value());
  ASSERT_EQ(fake_->performCalls().size(), 1u);
  EXPECT_TRUE(fake_->performCalls()[0].request.textRectangles);
}

TEST_F(CheckinBackdropTest, PanelsThatAreNoBackdrop) {
  Scene full;
  full.panel = {0, 0, 1, 1};
  full.floorFrom = 1;
  Scene dark;
  // A rectangle without area paints nothing, which leaves the dark wall behind the group.
  dark.panel = {0, 0, 0, 0};
  struct Case {
    std::string name;
    Scene scene;
  };
  for (const Case& c : std::vector<Case>{{"bright over the whole frame", full}, {"dark wall above the heads", dark}}) {
    SCOPED_TRACE(c.name);
    const analyzer::CheckinBackdrop found = detect(paint(c.scene), c.scene.group, 0.45);
    EXPECT_FALSE(found.backdropBox.has_value());
    EXPECT_FALSE(found.protectedOverheadBox.has_value());
  }
  // Reaching the top and left edges but ending at 0.9 on the right is still a backdrop.
  Scene corner;
  corner.panel = {0, 0, 0.9, 0.82};
  const analyzer::CheckinBackdrop found = detect(paint(corner), corner.group, 0.45);
  expectBox(found.backdropBox, corner.panel, 0.03);
  // The panel runs into these two edges, so the box must end exactly on the frame; the 0.03
  // tolerance would hide a small gap.
  EXPECT_EQ(found.backdropBox->top, 0);
  EXPECT_EQ(found.backdropBox->left, 0);
}

TEST_F(CheckinBackdropTest, TextLinesKeptOrIgnoredByTheBand) {
  const Scene s;
  const cv::Mat photo = paint(s);
  struct Case {
    std::string name;
    std::vector<NormalizedRect> lines;
    std::optional<NormalizedRect> overhead;
  };
  // The union of the two lines runs from the title's top at 0.2 to the subtitle's bottom at 0.34
  // and keeps the wider title's sides.
  const NormalizedRect title{0.35, 0.2, 0.65, 0.26}, subtitle{0.4, 0.3, 0.6, 0.34};
  const std::vector<Case> cases = {
      {"one line", {title}, title},
      {"two lines give one box", {title, subtitle}, NormalizedRect{0.35, 0.2, 0.65, 0.34}},
      {"centre right of the band", {{0.82, 0.2, 0.94, 0.26}}, std::nullopt},
      {"centre left of the band", {{0.05, 0.2, 0.15, 0.26}}, std::nullopt},
      {"bottom 0.06 below the head line", {{0.4, 0.44, 0.6, 0.51}}, std::nullopt},
      {"bottom 0.02 below the head line", {{0.4, 0.42, 0.6, 0.47}}, NormalizedRect{0.4, 0.42, 0.6, 0.47}},
      {"narrower than 0.02", {{0.45, 0.2, 0.465, 0.26}}, std::nullopt},
      {"lower than 0.012", {{0.4, 0.2, 0.6, 0.21}}, std::nullopt},
      {"wider than 0.68", {{0.15, 0.2, 0.85, 0.26}}, std::nullopt},
      {"touching the top edge", {{0.4, 0.005, 0.6, 0.06}}, std::nullopt},
      {"only the kept lines count", {title, {0.82, 0.2, 0.94, 0.26}}, title},
  };
  // With the head line at 0.45, a line ending at 0.47 is kept and one ending at 0.51 is dropped.
  // The panel must be found whether or not the text counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const analyzer::CheckinBackdrop found = detect(photo, s.group, 0.45, c.lines);
    ASSERT_EQ(found.protectedOverheadBox.has_value(), c.overhead.has_value());
    if (c.overhead) expectBox(found.protectedOverheadBox, *c.overhead, 1e-9);
    EXPECT_TRUE(found.backdropBox.has_value());
  }
}

TEST_F(CheckinBackdropTest, TextWithoutPanelAndTopRaisedToTheText) {
  Scene dark;
  dark.panel = {0, 0, 0, 0};
  const NormalizedRect title{0.35, 0.2, 0.65, 0.26};
  const analyzer::CheckinBackdrop textOnly = detect(paint(dark), dark.group, 0.45, {title});
  EXPECT_FALSE(textOnly.backdropBox.has_value());
  expectBox(textOnly.protectedOverheadBox, title, 1e-9);

  // The panel's edge is found at row 20 of 180 (0.111), within 0.035 of the text at 0.14: the box
  // starts 0.035 above the text.
  Scene s;
  s.panel = {0.1, 0.13, 0.9, 0.82};
  const analyzer::CheckinBackdrop found = detect(paint(s), s.group, 0.45, {{0.35, 0.14, 0.65, 0.2}});
  ASSERT_TRUE(found.backdropBox.has_value());
  // 0.14 - 0.035 = 0.105 lies above the edge found at 0.111. The top now comes from the text and
  // not from a rendering row, hence the tight tolerance.
  EXPECT_NEAR(found.backdropBox->top, 0.14 - 0.035, 1e-12);
}

TEST_F(CheckinBackdropTest, BoxReachesBelowTheHeadLine) {
  // Heads at 0.75 and a group ending at 0.9: no bottom edge is searched above 0.87, the default
  // bottom is 0.86, and the box ends 0.15 below the heads.
  Scene s;
  s.group = {0.3, 0.75, 0.7, 0.9};
  const analyzer::CheckinBackdrop found = detect(paint(s), s.group, 0.75);
  ASSERT_TRUE(found.backdropBox.has_value());
  // 0.75 + 0.15 = 0.9 wins over the default bottom of 0.86, although the painted panel already
  // ends at 0.82.
  EXPECT_NEAR(found.backdropBox->bottom, 0.9, 1e-12);
}

TEST_F(CheckinBackdropTest, StripTooNarrowToDrawFindsOnlyTheText) {
  const Image strip(2, 1'000'000, 3);  // a rendering 240 wide would be 120 million rows
  const NormalizedRect title{0.35, 0.2, 0.65, 0.26};
  fake_->results.textRectangles = {textLine(title)};
  const analyzer::CheckinBackdrop found = analyzer::detectCheckinBackdropAndText(strip, {0.3, 0.45, 0.7, 1}, 0.45, *fake_);
  EXPECT_FALSE(found.backdropBox.has_value());
  // The text comes from the vision service and needs no rendering, so it survives when the panel
  // search is given up.
  expectBox(found.protectedOverheadBox, title, 1e-9);
}

}  // namespace
}  // namespace veltrim
