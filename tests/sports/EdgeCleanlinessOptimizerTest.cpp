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

// Three bystanders cut at the right edge of the full frame cost the capped 1.8; a crop that stops
// just short of them (0.991 wide) costs almost nothing in overlap and centring, so even the
// gentlest refinement takes it: the strength switch is the only thing that keeps the frame.
TEST(RefineForCleanEdges, StrengthOf0_01IsOffAndAboveItRefines) {
  const NormalizedRect frame{0, 0, 1, 1};
  const std::vector<NormalizedRect> edge(3, NormalizedRect{0.996, 0.1, 1.006, 0.9});
  const auto run = [&](double strength) {
    return refineForCleanEdges(frame, {0.4, 0.4, 0.6, 0.6}, 1, 1, 0.3, edge, std::nullopt, edgeClean(true, strength));
  };
  const OptimizationResult off = run(0.01);
  EXPECT_EQ(off.bestCrop, frame);
  EXPECT_NEAR(off.clutterScore, 0.7 * 1.8, kTol);
  EXPECT_TRUE(off.hasResidualClutter);

  const OptimizationResult on = run(0.02);
  EXPECT_NEAR(on.bestCrop.right, 0.991, kTol);
  EXPECT_NEAR(on.bestCrop.width(), 0.991, kTol);
  EXPECT_EQ(on.clutterScore, 0);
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
    const OptimizationResult r =
        refineForCleanEdges(crop, required, kAspect, kAspect, 0.3, {}, stripe(c.stripeRight, c.stripeValue),
                            edgeClean(true, c.strength, 0));
    EXPECT_NEAR(r.bestCrop.centerX(), c.centerX, kTol);
    EXPECT_NEAR(r.bestCrop.width(), 0.5, kTol);
  }
}

// Busy everywhere outside (0.242 .. 0.758) on both axes, the crop 0.6 a side around the centre:
// the deeper it trims, the cleaner its bands, so the trim allowance decides its size.
TEST(RefineForCleanEdges, TrimAllowanceIsCappedByStrength) {
  const NormalizedRect crop{0.2, 0.2, 0.8, 0.8};
  const auto frame =
      busyMap([](double x, double y) { return !(x >= 0.242 && x <= 0.758 && y >= 0.242 && y <= 0.758); });
  struct Case {
    const char* name;
    double strength, maxTrim, side;
    double minCropScale = 0.3;
  };
  const Case cases[] = {
      {"0.5 is capped at 0.25 above strength 0.6", 0.75, 0.5, 0.6 * 0.75},
      {"0.5 is capped at 0.14 at strength 0.6", 0.6, 0.5, 0.6 * 0.86},
      {"0.14 allowed as it is", 0.75, 0.14, 0.6 * 0.86},
      {"0 trims nothing", 0.75, 0, 0.6},
      {"a negative allowance trims nothing", 0.75, -0.3, 0.6},
      {"no trim below the smallest crop size", 0.75, 0.5, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationResult r = refineForCleanEdges(crop, {0.45, 0.45, 0.55, 0.55}, kAspect, kAspect, c.minCropScale,
                                                     {}, frame, edgeClean(true, c.strength, c.maxTrim));
    EXPECT_NEAR(r.bestCrop.width(), c.side, kTol);
    EXPECT_NEAR(r.bestCrop.height(), c.side, kTol);
  }
}

// The rectangle seen in a mirror (x -> 1 - x).
NormalizedRect mirrored(const NormalizedRect& r) { return {1 - r.right, r.top, 1 - r.left, r.bottom}; }

// Busy cells along the inside of the crop's border bands, 0.03 deep, and a required box only a
// little smaller than the crop: no trim fits, but a slightly larger crop moves its bands outwards
// onto clean ground. It grows by 0.35 of the trim allowance, at most by 6 %.
TEST(RefineForCleanEdges, GrowthIsAThirdOfTheAllowanceAtMostSixPercent) {
  const NormalizedRect crop{0.25, 0.25, 0.75, 0.75};
  const auto inBand = [](double v) { return (v >= 0.25 && v <= 0.28) || (v >= 0.72 && v <= 0.75); };
  const auto ring = busyMap([&](double x, double y) {
    return (inBand(x) && y >= 0.25 && y <= 0.75) || (inBand(y) && x >= 0.25 && x <= 0.75);
  });
  struct Case {
    double maxTrim, side;
  };
  const Case cases[] = {{0.25, 0.5 * 1.06}, {0.1, 0.5 * 1.035}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxTrim);
    const OptimizationResult r = refineForCleanEdges(crop, {0.255, 0.255, 0.745, 0.745}, kAspect, kAspect, 0.3, {},
                                                     ring, edgeClean(true, 0.75, c.maxTrim));
    EXPECT_NEAR(r.bestCrop.width(), c.side, kTol);
    EXPECT_NEAR(r.bestCrop.centerX(), 0.5, kTol);
  }
}

TEST(RefineForCleanEdges, VerticalShiftOfThreePercentClearsABusyTopBand) {
  const NormalizedRect crop{0.25, 0.25, 0.75, 0.75};
  const auto topStripe = busyMap([](double, double y) { return y >= 0.2 && y <= 0.265; });
  const OptimizationResult r =
      refineForCleanEdges(crop, {0.4, 0.4, 0.6, 0.6}, kAspect, kAspect, 0.3, {}, topStripe, edgeClean(true, 0.5, 0));
  EXPECT_NEAR(r.bestCrop.centerY(), 0.5 + 0.03 * 0.5, kTol);
  EXPECT_NEAR(r.bestCrop.centerX(), 0.5, kTol);
  EXPECT_EQ(r.clutterScore, 0);
}

// A bystander 0.05 into one side of the crop; gentle strength and no trimming, so sideways shifts
// (at most 0.028) cannot clear it, while a crop that stops just short of it can, as long as the
// required box is narrower than 0.62.
TEST(RefineForCleanEdges, BystanderEdgeCropsOnlyForRequiredBoxesNarrowerThan0_62) {
  const NormalizedRect crop{0.15, 0.2, 0.85, 0.8};  // 0.7 x 0.6 of a square photo at 7:6
  const NormalizedRect bystander{0.80, 0.2, 0.95, 0.8};
  struct Case {
    double requiredLeft;
    bool mirror;  // the bystander on the left instead
    bool stopsShort;
  };
  const Case cases[] = {
      {0.17, false, true}, {0.16, false, false}, {0.15, false, false}, {0.17, true, true}, {0.15, true, false}};
  for (const Case& c : cases) {
    const auto side = [&](const NormalizedRect& r) { return c.mirror ? mirrored(r) : r; };
    const NormalizedRect required = side({c.requiredLeft, 0.3, 0.78, 0.7});
    SCOPED_TRACE(::testing::Message() << "required box " << required.width() << " wide"
                                      << (c.mirror ? ", bystander on the left" : ""));
    const OptimizationResult r = refineForCleanEdges(side(crop), required, 1, 7.0 / 6, 0.3, {side(bystander)},
                                                     std::nullopt, edgeClean(true, 0.5, 0));
    EXPECT_TRUE(containsWithin(r.bestCrop, required, 0.002));
    const NormalizedRect seen = side(r.bestCrop);
    if (c.stopsShort) {
      // The crop ends 0.005 before the bystander, the base crop's width and top kept.
      EXPECT_NEAR(seen.right, 0.795, kTol);
      EXPECT_NEAR(seen.left, 0.095, kTol);
      EXPECT_NEAR(seen.top, 0.2, kTol);
      EXPECT_EQ(r.clutterScore, 0);
    } else {
      EXPECT_GT(seen.right, 0.8);
      EXPECT_GT(r.clutterScore, 0);
    }
  }
}

// The crop stands against the left image edge, so a crop stopping short of a bystander on its
// right (0.005 before it, at 0.47) is narrower than the base crop: 0.47 of 0.6. A bystander at
// least 0.4 of the required box high in the border band allows that down to 0.78 of the width,
// whatever the trim allowance; a shorter one only down to (1 - allowance).
TEST(RefineForCleanEdges, TallBystanderInTheBorderBandAllowsADeeperCut) {
  const NormalizedRect crop{0, 0.2, 0.6, 0.8};
  const NormalizedRect required{0.1, 0.3, 0.3, 0.7};
  struct Case {
    const char* name;
    double bystanderHeight, maxTrim;
    bool cutShort;
    double bystanderLeft = 0.475;
  };
  const Case cases[] = {
      {"tall, allowance 0.2", 0.6, 0.2, true},
      {"tall, no allowance", 0.6, 0, true},
      {"short, allowance 0.2", 0.1, 0.2, false},
      // Above an allowance of 0.22 the allowance itself is the limit: 0.45 is 0.75 of the width.
      {"tall, allowance 0.25, cut at 0.45", 0.6, 0.25, true, 0.455},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<NormalizedRect> bystander{{c.bystanderLeft, 0.8 - c.bystanderHeight, 0.65, 0.8}};
    const OptimizationResult r =
        refineForCleanEdges(crop, required, 1, 1, 0.3, bystander, std::nullopt, edgeClean(true, 0.75, c.maxTrim));
    if (c.cutShort) {
      // The top as near the base crop's as the required box allows: its bottom 0.7 minus the side.
      const double side = c.bystanderLeft - 0.005;
      EXPECT_NEAR(r.bestCrop.left, 0, kTol);
      EXPECT_NEAR(r.bestCrop.right, side, kTol);
      EXPECT_NEAR(r.bestCrop.top, 0.7 - side, kTol);
      EXPECT_NEAR(r.bestCrop.bottom, 0.7, kTol);
      EXPECT_EQ(r.clutterScore, 0);
    } else {
      EXPECT_GE(r.bestCrop.width(), 0.48 - kTol);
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
