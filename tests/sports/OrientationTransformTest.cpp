#include "sports/OrientationTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veltrim {
namespace {

namespace ot = OrientationTransform;

constexpr double kTol = 1e-12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<std::string> kCodes = {"AB", "BC", "CD", "DA", "BA", "DC", "AD", "CB"};

void expectRect(const NormalizedRect& actual, const NormalizedRect& expected) {
  EXPECT_NEAR(actual.left, expected.left, kTol);
  EXPECT_NEAR(actual.top, expected.top, kTol);
  EXPECT_NEAR(actual.right, expected.right, kTol);
  EXPECT_NEAR(actual.bottom, expected.bottom, kTol);
}

// ---- the oracle: the orientation applied to a grid of cells as an image operation --------------

// A stored image of cols x rows cells; true marks a cell.
struct Grid {
  int cols = 0;
  int rows = 0;
  std::vector<bool> cells;
  bool at(int col, int row) const { return cells[static_cast<size_t>(row * cols + col)]; }
};

// How the display shows the stored image, written as plain array operations from the codes' meanings
// (turns and mirrors), independently of the coordinate formulas under test.
Grid display(const Grid& raw, const std::string& code) {
  const bool swaps = code == "BC" || code == "DA" || code == "AD" || code == "CB";
  Grid out{swaps ? raw.rows : raw.cols, swaps ? raw.cols : raw.rows, {}};
  out.cells.resize(raw.cells.size());
  for (int row = 0; row < out.rows; ++row) {
    for (int col = 0; col < out.cols; ++col) {
      int c = col;
      int r = row;  // the stored cell shown at (col, row)
      if (code == "BC") {  // a quarter turn clockwise: the stored left column becomes the top row
        c = row;
        r = raw.rows - 1 - col;
      } else if (code == "CD") {
        c = raw.cols - 1 - col;
        r = raw.rows - 1 - row;
      } else if (code == "DA") {  // a quarter turn counter-clockwise: the stored top row becomes the left column
        c = raw.cols - 1 - row;
        r = col;
      } else if (code == "BA") {
        c = raw.cols - 1 - col;
      } else if (code == "DC") {
        r = raw.rows - 1 - row;
      } else if (code == "AD") {
        c = row;
        r = col;
      } else if (code == "CB") {
        c = raw.cols - 1 - row;
        r = raw.rows - 1 - col;
      }
      out.cells[static_cast<size_t>(row * out.cols + col)] = raw.at(c, r);
    }
  }
  return out;
}

// The marked cells' bounding box, in fractions of the grid.
NormalizedRect boundingBox(const Grid& g) {
  int minC = g.cols, minR = g.rows, maxC = -1, maxR = -1;
  for (int row = 0; row < g.rows; ++row) {
    for (int col = 0; col < g.cols; ++col) {
      if (!g.at(col, row)) continue;
      minC = std::min(minC, col);
      maxC = std::max(maxC, col);
      minR = std::min(minR, row);
      maxR = std::max(maxR, row);
    }
  }
  return {double(minC) / g.cols, double(minR) / g.rows, double(maxC + 1) / g.cols, double(maxR + 1) / g.rows};
}

// A stored image of 10 x 5 cells with the cells of [c0, c1) x [r0, r1) marked.
Grid markedGrid(int c0, int r0, int c1, int r1) {
  Grid g{10, 5, std::vector<bool>(50, false)};
  for (int row = r0; row < r1; ++row)
    for (int col = c0; col < c1; ++col) g.cells[static_cast<size_t>(row * g.cols + col)] = true;
  return g;
}

TEST(OrientationTransform, RectanglesLandWhereTheTurnedOrMirroredImageShowsThem) {
  struct Marked {
    int c0, r0, c1, r1;
  };
  // off-centre and unequal in both directions, so a swapped axis or a missing flip shows
  for (const Marked m : {Marked{1, 0, 4, 2}, Marked{6, 2, 10, 5}, Marked{0, 0, 10, 5}, Marked{3, 1, 4, 4}}) {
    const Grid raw = markedGrid(m.c0, m.r0, m.c1, m.r1);
    const NormalizedRect rawRect = boundingBox(raw);
    for (const std::string& code : kCodes) {
      SCOPED_TRACE(code + " cells " + std::to_string(m.c0) + "," + std::to_string(m.r0) + "-" + std::to_string(m.c1) +
                   "," + std::to_string(m.r1));
      const NormalizedRect shown = boundingBox(display(raw, code));
      expectRect(ot::rawToDisplayRect(rawRect, code), shown);
      expectRect(ot::displayToRawRect(shown, code), rawRect);
    }
  }
}

TEST(OrientationTransform, PointsFollowTheTableInBothDirections) {
  struct Case {
    const char* code;
    ot::Point display;  // of the raw point (0.2, 0.1)
  };
  const Case cases[] = {{"AB", {0.2, 0.1}}, {"BC", {0.9, 0.2}}, {"CD", {0.8, 0.9}}, {"DA", {0.1, 0.8}},
                        {"BA", {0.8, 0.1}}, {"DC", {0.2, 0.9}}, {"AD", {0.1, 0.2}}, {"CB", {0.9, 0.8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ot::Point d = ot::rawToDisplayPoint(0.2, 0.1, c.code);
    EXPECT_NEAR(d.x, c.display.x, kTol);
    EXPECT_NEAR(d.y, c.display.y, kTol);
    const ot::Point r = ot::displayToRawPoint(c.display.x, c.display.y, c.code);
    EXPECT_NEAR(r.x, 0.2, kTol);
    EXPECT_NEAR(r.y, 0.1, kTol);
  }
  // only "BC" and "DA" are not their own inverse
  EXPECT_NE(ot::displayToRawPoint(0.2, 0.1, "BC"), ot::rawToDisplayPoint(0.2, 0.1, "BC"));
  EXPECT_NE(ot::displayToRawPoint(0.2, 0.1, "DA"), ot::rawToDisplayPoint(0.2, 0.1, "DA"));
}

TEST(OrientationTransform, PointsAreNotClamped) {
  const ot::Point d = ot::rawToDisplayPoint(-0.5, 1.25, "BC");
  EXPECT_DOUBLE_EQ(d.x, -0.25);
  EXPECT_DOUBLE_EQ(d.y, -0.5);
  const ot::Point r = ot::displayToRawPoint(3, -2, "CD");
  EXPECT_DOUBLE_EQ(r.x, -2);
  EXPECT_DOUBLE_EQ(r.y, 3);
}

TEST(OrientationTransform, CodesAreMatchedWholeInUpperCaseAndAnythingElseChangesNothing) {
  struct Case {
    const char* code;
    ot::Point display;  // of the raw point (0.2, 0.1)
  };
  const Case cases[] = {{"bc", {0.9, 0.2}}, {"Bc", {0.9, 0.2}}, {"dA", {0.1, 0.8}}, {"cb", {0.9, 0.8}},
                        {"ab", {0.2, 0.1}}, {"xy", {0.2, 0.1}}, {"", {0.2, 0.1}},   {"AB ", {0.2, 0.1}},
                        {" BC", {0.2, 0.1}}, {"BCD", {0.2, 0.1}}, {"B", {0.2, 0.1}}, {"AA", {0.2, 0.1}},
                        {"CC", {0.2, 0.1}}, {"BC\n", {0.2, 0.1}}, {"\xC3\x9F", {0.2, 0.1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.code + "'");
    const ot::Point d = ot::rawToDisplayPoint(0.2, 0.1, c.code);
    EXPECT_NEAR(d.x, c.display.x, kTol);
    EXPECT_NEAR(d.y, c.display.y, kTol);
    expectRect(ot::rawToDisplayRect({0.2, 0.1, 0.2, 0.1}, c.code), {c.display.x, c.display.y, c.display.x, c.display.y});
  }
}

TEST(OrientationTransform, RectanglesComeBackSortedAndCutToTheImage) {
  struct Case {
    const char* name;
    const char* code;
    NormalizedRect raw;
    NormalizedRect display;
  };
  const Case cases[] = {
      {"quarter turn", "BC", {0.1, 0.2, 0.5, 0.6}, {0.4, 0.1, 0.8, 0.5}},
      {"half turn", "CD", {0.1, 0.2, 0.5, 0.6}, {0.5, 0.4, 0.9, 0.8}},
      {"transposed", "AD", {0.1, 0.2, 0.5, 0.6}, {0.2, 0.1, 0.6, 0.5}},
      {"outside the image is cut", "AB", {-0.1, 0.2, 0.5, 1.3}, {0, 0.2, 0.5, 1}},
      {"inverted comes back well formed", "AB", {0.5, 0.6, 0.1, 0.2}, {0.1, 0.2, 0.5, 0.6}},
      {"inverted under a turn", "DA", {0.5, 0.6, 0.1, 0.2}, {0.2, 0.5, 0.6, 0.9}},
      {"outside, turned, then cut", "BC", {-0.5, -0.5, 0.5, 0.5}, {0.5, 0, 1, 0.5}},
      // the left and top edges are limited first, so a rectangle right of the image collapses on its edge
      {"wholly right of the image", "AB", {1.2, 0.2, 1.5, 0.6}, {1, 0.2, 1, 0.6}},
      {"wholly above, mirrored below", "DC", {0.1, -0.6, 0.4, -0.2}, {0.1, 1, 0.4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(ot::rawToDisplayRect(c.raw, c.code), c.display);
  }
}

TEST(OrientationTransform, RectanglesGoThereAndBackForEveryCode) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const std::string& code : kCodes) {
    SCOPED_TRACE(code);
    for (int i = 0; i < 200; ++i) {
      double a = unit(random), b = unit(random), c = unit(random), d = unit(random);
      const NormalizedRect r{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
      expectRect(ot::displayToRawRect(ot::rawToDisplayRect(r, code), code), r);
      expectRect(ot::rawToDisplayRect(ot::displayToRawRect(r, code), code), r);
      if (HasFailure()) return;
    }
  }
}

TEST(OrientationTransform, ANaNEdgeNeverLeavesTheImage) {
  // clamped() limits with IEEE minNum, so a NaN edge becomes 1 rather than passing through
  for (const std::string& code : kCodes) {
    for (int edge = 0; edge < 4; ++edge) {
      SCOPED_TRACE(code + " edge " + std::to_string(edge));
      NormalizedRect r{0.1, 0.2, 0.5, 0.6};
      double* edges[] = {&r.left, &r.top, &r.right, &r.bottom};
      *edges[edge] = kNaN;
      for (const NormalizedRect& out : {ot::rawToDisplayRect(r, code), ot::displayToRawRect(r, code)}) {
        EXPECT_TRUE(0 <= out.left && out.left <= out.right && out.right <= 1) << out.left << " " << out.right;
        EXPECT_TRUE(0 <= out.top && out.top <= out.bottom && out.bottom <= 1) << out.top << " " << out.bottom;
      }
    }
  }
}

}  // namespace
}  // namespace veltrim
