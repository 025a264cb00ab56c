#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "sports/EdgeCleanConfig.h"
#include "sports/EdgeCleanlinessOptimizer.h"

namespace veltrim {
namespace {

using namespace EdgeCleanlinessOptimizer;

constexpr double kTol = 1e-9;

// A map of width x height cells whose values come from `value(column, row)`.
DistractorIntegralMap gridMap(int width, int height, const std::function<double(int, int)>& value) {
  DistractorIntegralMap map;
  map.width = width;
  map.height = height;
  map.sat.assign(static_cast<std::size_t>(width + 1) * (height + 1), 0.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      map.sat[(y + 1) * (width + 1) + x + 1] = map.sat[y * (width + 1) + x + 1] + map.sat[(y + 1) * (width + 1) + x] -
                                               map.sat[y * (width + 1) + x] + value(x, y);
  return map;
}

// Cells of `value` where `busy(x, y)` holds for the cell centre (image fractions), 0 elsewhere.
DistractorIntegralMap busyMap(const std::function<bool(double, double)>& busy, int size = 200, double value = 1) {
  return gridMap(size, size, [&](int x, int y) { return busy((x + 0.5) / size, (y + 0.5) / size) ? value : 0.0; });
}

EdgeCleanConfig edgeClean(bool enabled, double strength, double maxTrimFraction = 0.2, double ring = 0.06) {
  EdgeCleanConfig config;
  config.enabled = enabled;
  config.strength = strength;
  config.maxTrimFraction = maxTrimFraction;
  config.borderRingFraction = ring;
  return config;
}

bool containsWithin(const NormalizedRect& crop, const NormalizedRect& q, double slack) {
  return crop.left <= q.left + slack && crop.right >= q.right - slack && crop.top <= q.top + slack &&
         crop.bottom >= q.bottom - slack;
}

// ---- Clutter of one crop ----

// Bystanders one full crop high (relH 1) beside the right edge of the crop (0.25, 0, 0.75, 1), with
// a chosen share of their area inside it. Widths in 1/512ths keep the shares exact.
NormalizedRect bystanderWithShareInside(double insideUnits, double widthUnits = 100, double height = 1) {
  const double unit = 1.0 / 512;
  const double left = 0.75 - insideUnits * unit;
  return {left, 1 - height, left + widthUnits * unit, 1};
}

TEST(EdgeClutter, BystanderCosts) {
  const NormalizedRect crop{0.25, 0, 0.75, 1};
  struct Case {
    const char* name;
    std::vector<NormalizedRect> bystanders;
    double penalty;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"cut in half (45 % inside) costs most", {bystanderWithShareInside(45)}, 1.1},
      {"entirely inside still costs", {{0.4, 0, 0.5, 1}}, 0.4},
      {"90 % inside counts as inside", {bystanderWithShareInside(90)}, 0.4},
      {"2 % inside costs nothing", {bystanderWithShareInside(2)}, 0},
      {"3 % inside starts to cost", {bystanderWithShareInside(3)}, 0.55 + 0.55 * std::sin(M_PI * 0.03 / 0.9)},
      {"outside costs nothing", {{0.8, 0, 0.9, 1}}, 0},
      {"three cut in half are capped",
       {bystanderWithShareInside(45), bystanderWithShareInside(45), bystanderWithShareInside(45)},
       1.8},
      {"a short bystander counts by its height", {{0.4, 0.75, 0.5, 1}}, 0.4 * 0.35},
      {"zero-area box", {{0.5, 0.5, 0.5, 0.9}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeEvaluation e = evaluateEdgeClutter(crop, c.bystanders, std::nullopt, 0.06);
    EXPECT_NEAR(e.partialPersonPenalty, c.penalty, kTol);
    EXPECT_EQ(e.borderDistractorPenalty, 0);
    EXPECT_NEAR(e.totalClutter, 0.7 * c.penalty, kTol);
  }
}

TEST(EdgeClutter, RelativeHeightHasACropHeightFloor) {
  // A crop 0.02 high is taken as 0.05: a bystander 0.01 high inside it weighs 1.4 x 0.01 / 0.05.
  const EdgeEvaluation e = evaluateEdgeClutter({0, 0.5, 1, 0.52}, {{0.4, 0.505, 0.5, 0.515}}, std::nullopt, 0.06);
  EXPECT_NEAR(e.partialPersonPenalty, 0.4 * 0.28, kTol);
}

TEST(EdgeClutter, BorderBandsWeighTheBottomHalfAndLeaveItOutOfTheMaximum) {
  // 32 x 32 cells; busy cells hold 0.45.
  const auto leftQuarter = gridMap(32, 32, [](int x, int) { return x < 8 ? 0.45 : 0.0; });
  const auto bottomQuarter = gridMap(32, 32, [](int, int y) { return y >= 24 ? 0.45 : 0.0; });
  const auto topQuarter = gridMap(32, 32, [](int, int y) { return y < 8 ? 0.45 : 0.0; });
  struct Case {
    const char* name;
    DistractorIntegralMap map;
    NormalizedRect crop;
    double ring;
    double penalty;
  };
  const Case cases[] = {
      // L 0.45, R 0, T 0.1125, Bo 0.1125.
      {"busy left band", leftQuarter, {0, 0, 1, 1}, 0.25, 0.65 * 0.45 + 0.35 * (0.45 + 0.1125 + 0.5 * 0.1125) / 3.5},
      // L 0.1125, R 0.1125, T 0, Bo 0.45: the bottom band is not the maximum.
      {"busy bottom band", bottomQuarter, {0, 0, 1, 1}, 0.25, 0.65 * 0.1125 + 0.35 * (0.225 + 0.5 * 0.45) / 3.5},
      {"busy top band", topQuarter, {0, 0, 1, 1}, 0.25, 0.65 * 0.45 + 0.35 * (0.225 + 0.45) / 3.5},
      // Bands are fractions of the crop: the left half of the image with a ring of 0.5 has the
      // busy quarter as its left band.
      {"bands of a smaller crop", leftQuarter, {0, 0, 0.5, 1}, 0.5, 0.65 * 0.45 + 0.35 * (0.45 + 0.225 + 0.1125) / 3.5},
      {"a clean map", gridMap(32, 32, [](int, int) { return 0.0; }), {0, 0, 1, 1}, 0.25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeEvaluation e = evaluateEdgeClutter(c.crop, {}, c.map, c.ring);
    EXPECT_NEAR(e.borderDistractorPenalty, c.penalty, kTol);
    EXPECT_EQ(e.partialPersonPenalty, 0);
    EXPECT_NEAR(e.totalClutter, 0.6 * c.penalty, kTol);
  }
}

TEST(EdgeClutter, NoMapOrTheEmptyMapGivesNoBorderPenalty) {
  const std::vector<NormalizedRect> half{bystanderWithShareInside(45)};
  EXPECT_EQ(evaluateEdgeClutter({0.25, 0, 0.75, 1}, {}, std::nullopt, 0.06).totalClutter, 0);
  const EdgeEvaluation e = evaluateEdgeClutter({0.25, 0, 0.75, 1}, half, DistractorIntegralMap{}, 0.06);
  EXPECT_EQ(e.borderDistractorPenalty, 0);
  EXPECT_NEAR(e.totalClutter, 0.7 * 1.1, kTol);
}

// ---- Refinement ----

// A 3:2 photo cropped at 3:2, so a crop's width and height are equal fractions. The base crop
// cuts a full-height bystander on its right through the middle.
constexpr double kAspect = 1.5;
constexpr NormalizedRect kBase{0.25, 0.2, 0.75, 0.7};
constexpr NormalizedRect kRequired{0.4, 0.3, 0.6, 0.6};
const std::vector<NormalizedRect> kCutBystander{{0.7, 0.2, 0.8, 0.7}};

TEST(RefineForCleanEdges, SwitchesReturnTheBaseCropWithItsOwnClutter) {
  const double baseClutter = evaluateEdgeClutter(kBase, kCutBystander, std::nullopt, 0.06).totalClutter;
  ASSERT_GT(baseClutter, 0.45);
  struct Case {
    const char* name;
    EdgeCleanConfig config;
  };
  const Case cases[] = {
      {"disabled", edgeClean(false, 0.75)},
      {"strength 0.01", edgeClean(true, 0.01)},
      {"strength 0", edgeClean(true, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationResult r =
        refineForCleanEdges(kBase, kRequired, kAspect, kAspect, 0.3, kCutBystander, std::nullopt, c.config);
    EXPECT_EQ(r.bestCrop, kBase);
    EXPECT_EQ(r.clutterScore, baseClutter);
    EXPECT_TRUE(r.hasResidualClutter);
  }

  // Enabled, the crop moves off the bystander.
  const OptimizationResult on =
      refineForCleanEdges(kBase, kRequired, kAspect, kAspect, 0.3, kCutBystander, std::nullopt, edgeClean(true, 0.75));
  EXPECT_NE(on.bestCrop, kBase);
  EXPECT_LE(on.bestCrop.right, 0.7);
  EXPECT_EQ(on.clutterScore, 0);
  EXPECT_FALSE(on.hasResidualClutter);
  EXPECT_TRUE(containsWithin(on.bestCrop, kRequired, 0.002));
}

TEST(RefineForCleanEdges, ClutterOfExactlyTheThresholdIsNotResidual) {
  // Two whole bystanders of this height in the full frame cost exactly 0.45.
  const std::vector<NormalizedRect> two{{0.1, 0.21301020408163268, 0.2, 0.78698979591836737},
                                        {0.3, 0.21301020408163268, 0.4, 0.78698979591836737}};
  const NormalizedRect frame{0, 0, 1, 1};
  for (const EdgeCleanConfig& config : {edgeClean(false, 0.75), edgeClean(true, 0.01)}) {
    const OptimizationResult r = refineForCleanEdges(frame, {0.4, 0.4, 0.6, 0.6}, 1, 1, 0.3, two, std::nullopt, config);
    ASSERT_EQ(r.clutterScore, 0.45);
    EXPECT_FALSE(r.hasResidualClutter);
  }
}

// A busy vertical stripe over the left band of a centred crop, a small required box in the middle,
// no trimming: only sideways shifts can clear the band, and the strength decides how far the crop
// may go and how hard it is pulled back to the required box's centre.
TEST(RefineForCleanEdges, StrengthAbove0_6ShiftsFurtherAndCentresLoosely) {
  const NormalizedRect crop{0.25, 0.25, 0.75, 0.75};
  const NormalizedRect required{0.4, 0.35, 0.6, 0.65};
  const auto stripe = [](double right, double value) {
    return busyMap([=](double x, double) { return x >= 0.2 && x <= right; }, 200, value);
  };
  struct Case {
    const char* name;
    double stripeRight, stripeValue, strength;
    double centerX;
  };
  const Case cases[] = {
      // The stripe reaches 0.05 into the crop: 0.12 of the width clears it, 0.04 does not.
      {"0.6: offsets of at most 0.04 of the width", 0.30, 1, 0.6, 0.5},
      {"0.61: offsets up to 0.12 of the width", 0.30, 1, 0.61, 0.5 + 0.12 * 0.5},
      // A faint stripe 0.02 into the crop: a shift of 0.04 of the width would clear it, but with
      // the centring weight of 28 it costs more than the clutter it saves (with 5 it would not).
      {"0.6: centring weight 28 keeps the crop", 0.27, 0.35, 0.6, 0.5},
      {"0.61: centring weight 5 lets it move 0.03 of the width", 0.27, 0.35, 0.61, 0.5 + 0.03 * 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationResult r = refineForCleanEdges(crop, required, kAspect, kAspect, 0.3, {},
                                                     stripe(c.stripeRight, c.stripeValue), edgeClean(true, c.strength, 0));
    EXPECT_NEAR(r.bestCrop.centerX(), c.centerX, kTol);
    EXPECT_NEAR(r.bestCrop.width(), 0.5, kTol);
  }
}

// Busy everywhere outside (0.242 .. 0.758) on both axes, the crop 0.6 a side around the centre:
// the deeper it trims, the cleaner its bands, so the trim allowance decides its size.
TEST(RefineForCleanEdges, TrimAllowanceIsCappedByStrength) {
  const NormalizedRect crop{0.2, 0.2, 0.8, 0.8};
  const auto frame = busyMap([](double x, double y) { return !(x >= 0.242 && x <= 0.758 && y >= 0.242 && y <= 0.758); });
  struct Case {
    const char* name;
    double strength, maxTrim, side;
  };
  const Case cases[] = {
      {"0.5 is capped at 0.25 above strength 0.6", 0.75, 0.5, 0.6 * 0.75},
      {"0.5 is capped at 0.14 at strength 0.6", 0.6, 0.5, 0.6 * 0.86},
      {"0.14 allowed as it is", 0.75, 0.14, 0.6 * 0.86},
      {"0 trims nothing", 0.75, 0, 0.6},
      {"a negative allowance trims nothing", 0.75, -0.3, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationResult r = refineForCleanEdges(crop, {0.45, 0.45, 0.55, 0.55}, kAspect, kAspect, 0.3, {}, frame,
                                                     edgeClean(true, c.strength, c.maxTrim));
    EXPECT_NEAR(r.bestCrop.width(), c.side, kTol);
    EXPECT_NEAR(r.bestCrop.height(), c.side, kTol);
  }
}

// A bystander 0.05 into the right of the crop; gentle strength and no trimming, so sideways
// shifts (at most 0.028) cannot clear it, while a crop that stops just short of it can, as long
// as the required box is narrower than 0.62.
TEST(RefineForCleanEdges, BystanderEdgeCropsOnlyForRequiredBoxesNarrowerThan0_62) {
  const NormalizedRect crop{0.15, 0.2, 0.85, 0.8};  // 0.7 x 0.6 of a square photo at 7:6
  const std::vector<NormalizedRect> bystander{{0.80, 0.2, 0.95, 0.8}};
  struct Case {
    double requiredLeft;
    bool stopsShort;
  };
  const Case cases[] = {{0.17, true}, {0.16, false}, {0.15, false}};
  for (const Case& c : cases) {
    const NormalizedRect required{c.requiredLeft, 0.3, 0.78, 0.7};
    SCOPED_TRACE(::testing::Message() << "required box " << required.width() << " wide");
    const OptimizationResult r = refineForCleanEdges(crop, required, 1, 7.0 / 6, 0.3, bystander, std::nullopt,
                                                     edgeClean(true, 0.5, 0));
    EXPECT_TRUE(containsWithin(r.bestCrop, required, 0.002));
    if (c.stopsShort) {
      // The crop ends 0.005 before the bystander, the base crop's width and top kept.
      EXPECT_NEAR(r.bestCrop.right, 0.795, kTol);
      EXPECT_NEAR(r.bestCrop.left, 0.095, kTol);
      EXPECT_NEAR(r.bestCrop.top, 0.2, kTol);
      EXPECT_EQ(r.clutterScore, 0);
    } else {
      EXPECT_GT(r.bestCrop.right, 0.8);
      EXPECT_GT(r.clutterScore, 0);
    }
  }
}

// The base crop's left band lies on a busy stripe (0.2 .. 0.31); the required box starts at 0.3.
// A bystander beyond the right edge makes a crop that stops short of it, (0.31 .. 0.71): clean and
// close enough to win, but it leaves the required box by 0.01 on the left, so it must lose.
TEST(RefineForCleanEdges, CandidateLeavingTheRequiredBoxIsNeverChosen) {
  const NormalizedRect crop{0.25, 0.3, 0.65, 0.7};
  const NormalizedRect required{0.3, 0.4, 0.6, 0.6};
  const std::vector<NormalizedRect> bystander{{0.715, 0.3, 0.8, 0.7}};
  const auto stripe = busyMap([](double x, double) { return x >= 0.2 && x <= 0.31; });
  const OptimizationResult r =
      refineForCleanEdges(crop, required, kAspect, kAspect, 0.3, bystander, stripe, edgeClean(true, 0.75, 0));
  EXPECT_TRUE(containsWithin(r.bestCrop, required, 0.002));
  EXPECT_LE(r.bestCrop.left, 0.302);
  // It passed over the clean crop and kept a busy one.
  EXPECT_LT(evaluateEdgeClutter({0.31, 0.3, 0.71, 0.7}, bystander, stripe, 0.06).totalClutter, 0.1);
  EXPECT_GT(r.clutterScore, 0.4);
}

TEST(RefineForCleanEdges, OnlyTheBaseCropQualifiesWhenTheRequiredBoxIsTooLarge) {
  // Every scaled crop is narrower than the required box and no bystander crops are made.
  const NormalizedRect crop{0.2, 0.2, 0.6, 0.6};
  const NormalizedRect required{0.05, 0.1, 0.95, 0.7};
  const auto busy = busyMap([](double x, double) { return x < 0.25; });
  const double own = evaluateEdgeClutter(crop, kCutBystander, busy, 0.06).totalClutter;
  const OptimizationResult r =
      refineForCleanEdges(crop, required, kAspect, kAspect, 0.3, kCutBystander, busy, edgeClean(true, 0.75));
  EXPECT_EQ(r.bestCrop, crop);
  EXPECT_EQ(r.clutterScore, own);
}

}  // namespace
}  // namespace veltrim
