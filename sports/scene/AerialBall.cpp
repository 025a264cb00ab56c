/*
 * Finds an airborne ball by brute force: the image is reduced to a small grid of luma and
 * saturation, and for several radii a circle is slid over the corridor. Each position passes
 * through a chain of tests, from single pixel reads to the outline, the disc statistics, the
 * player overlap and last the sharpness measured on the source image; the first failure drops it.
 * Survivors get a weighted score and the best box wins. The scan limits keep the unchecked pixel
 * reads inside the grid, so limits and read distances must change together.
 */
#include "sports/scene/AerialBall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/image/OpaqueRender.h"
#include "platform/numeric/Clamp.h"
#include "sports/scene/SportsFocusEvaluator.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

constexpr int kWidth = 270;
constexpr int kMinRows = 120;
constexpr int kRadii[] = {5, 6, 7, 8, 9, 11};
constexpr int kBallPatch = 220;
constexpr double kPi = 3.14159265358979323846;

struct Pixel {
  double luma = 0;
  double saturation = 0;
};

/// Luma and saturation of every pixel of the rendering.
class Bitmap {
 public:
  // The rendering must be kWidth pixels wide with three bytes per pixel, since the loops and the
  // index arithmetic use kWidth and not the image's own width.
  explicit Bitmap(const Image& rgb) : rows_(rgb.height()), pixels_(static_cast<std::size_t>(kWidth) * rgb.height()) {
    for (int y = 0; y < rows_; ++y) {
      const std::uint8_t* p = rgb.row(y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
        const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
        // Saturation is the channel spread divided by the largest channel: (0.2, 0.4, 0.1) gives
        // 0.3 / 0.4 = 0.75. Near-black pixels get 0, because there the division would turn tiny
        // differences into strong colour.
        pixels_[static_cast<std::size_t>(y) * kWidth + x] = {0.299 * r + 0.587 * g + 0.114 * b,
                                                             hi > 0.05 ? (hi - lo) / hi : 0.0};
      }
    }
  }
  int rows() const { return rows_; }
  // No bounds check: callers must keep x and y inside the bitmap, or go through near().
  const Pixel& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }
  /// The pixel nearest to (x, y), clamped to the bitmap.
  const Pixel& near(double x, double y) const {
    const int px = numeric::clampUpperFirst(static_cast<int>(numeric::roundHalfAwayFromZero(x)), 0, kWidth - 1);
    const int py = numeric::clampUpperFirst(static_cast<int>(numeric::roundHalfAwayFromZero(y)), 0, rows_ - 1);
    return at(px, py);
  }

 private:
  int rows_;
  std::vector<Pixel> pixels_;
};

struct Direction {
  double u, v;
  int quadrant;
};

// Sixteen unit vectors 22.5 degrees apart; k / 4 puts four consecutive ones in each quadrant.
std::array<Direction, 16> directions() {
  std::array<Direction, 16> out{};
  for (int k = 0; k < 16; ++k) out[k] = {std::cos(k * kPi / 8), std::sin(k * kPi / 8), k / 4};
  return out;
}

/// The number of directions with an edge at the ring, or 0 when the ring fails: a ball's outline
/// shows all round (13 of 16, at least 3 in each quadrant) and its surroundings are not colourful
/// (turf, shirts).
int ringEdges(const Bitmap& img, int cx, int cy, int r) {
  static const std::array<Direction, 16> kDirections = directions();
  int colourful = 0, edges = 0;
  std::array<int, 4> perQuadrant{};
  for (const Direction& d : kDirections) {
    // Samples lie inside the outline, just outside it and further out. The outer one reaches
    // beyond the scan margin of r + 1, so it needs the clamping of near(): with r = 11 and cx = 12
    // it would fall at about -9.
    const Pixel& inner = img.near(cx + d.u * 0.72 * r, cy + d.v * 0.72 * r);
    const Pixel& ring = img.near(cx + d.u * 1.38 * r, cy + d.v * 1.38 * r);
    const Pixel& outer = img.near(cx + d.u * 1.95 * r, cy + d.v * 1.95 * r);
    if (ring.saturation >= 0.45 || outer.saturation >= 0.48) ++colourful;
    const double gain = ring.saturation - inner.saturation;
    // A ring more colourful than the disc makes up for weak brightness contrast, by at most
    // 0.0625. A luma drop of 0.05 with a saturation gain of 0.24 gives 0.05 + 0.06 = 0.11 and
    // passes the 0.1 limit.
    const double bonus = gain < 0.25 ? 0.25 * std::max(gain, 0.0) : 0.0625;
    const bool edge = (inner.luma >= 0.48 && inner.saturation <= 0.34 && inner.luma - ring.luma + bonus >= 0.1) ||
                      (std::abs(inner.luma - ring.luma) >= 0.22 && inner.saturation <= 0.3);
    if (edge) {
      ++edges;
      ++perQuadrant[d.quadrant];
    }
  }
  // The total alone is not enough: 4 + 4 + 4 + 1 edges make 13, yet leave one side open, which the
  // quadrant test rejects.
  if (colourful >= 4 || edges < 13) return 0;
  for (const int q : perQuadrant)
    if (q < 3) return 0;
  return edges;
}

/// The luma standard deviation of the disc when it looks like a ball's panels (mostly white, some
/// pattern, also in its core, hardly any strong colour, textured); absent otherwise.
std::optional<double> discSpread(const Bitmap& img, int cx, int cy, int r) {
  // Limits on the squared distance, so no root is needed per pixel. The disc ends at about 0.91 r,
  // short of the outline, and the core at about 0.65 r; r = 5 gives 20 and 10.
  const int discLimit = static_cast<int>(std::floor(0.82 * r * r));
  const int coreLimit = static_cast<int>(std::floor(0.42 * r * r));
  int total = 0, white = 0, pattern = 0, core = 0, corePattern = 0, coloured = 0;
  double sum = 0, sumSquares = 0, texture = 0;
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 > discLimit) continue;
      const int x = cx + dx, y = cy + dy;
      const Pixel& p = img.at(x, y);
      ++total;
      const bool isPattern = p.luma <= 0.5 || (p.saturation >= 0.18 && p.saturation <= 0.45 && p.luma <= 0.62);
      if (p.luma >= 0.55 && p.saturation <= 0.32) ++white;
      if (isPattern) ++pattern;
      if (d2 <= coreLimit) {
        ++core;
        if (isPattern) ++corePattern;
      }
      if (p.saturation >= 0.46) ++coloured;
      sum += p.luma;
      sumSquares += p.luma * p.luma;
      // Reads one pixel beyond the disc on each side, which the caller's margin of r + 1 keeps
      // inside the bitmap.
      texture += std::abs(img.at(x + 1, y).luma - img.at(x - 1, y).luma) +
                 std::abs(img.at(x, y + 1).luma - img.at(x, y - 1).luma);
    }
  }
  if (total < 16 || core < 5) return std::nullopt;
  const double n = total;
  const double whiteShare = white / n;
  const double mean = sum / n;
  // Rounding can push the variance of an even disc slightly below zero; the floor keeps the root
  // from becoming NaN.
  const double sigma = std::sqrt(std::max(sumSquares / n - mean * mean, 0.0));
  // The white share has an upper limit too, so a plain white disc fails, as does one whose pattern
  // lies only near its rim.
  const bool ball = whiteShare >= 0.35 && whiteShare <= 0.88 && pattern / n >= 0.08 &&
                    static_cast<double>(corePattern) / core >= 0.06 && coloured / n <= 0.11 && sigma >= 0.1 &&
                    texture / n >= 0.17;
  if (!ball) return std::nullopt;
  return sigma;
}

}  // namespace

std::optional<NormalizedRect> detectAerialBallInCorridor(const Image& image, const NormalizedRect& corridor,
                                                         double minSharpness, double minBallHeight,
                                                         double maxBallHeight,
                                                         const std::vector<NormalizedRect>& playerBoxes) {
  // Written as a negated test so that a NaN size is refused as well.
  if (!(corridor.width() >= 0.08 && corridor.height() >= 0.06)) return std::nullopt;
  const Image rendering = renderRgbAtWidth(image, kWidth, kMinRows);
  if (rendering.empty()) return std::nullopt;
  const Bitmap img(rendering);
  const int n = img.rows();

  // Corridor edges beyond the frame are cut by the centre ranges below; the limits keep them in int.
  const auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
  const int x0 = pixel(std::floor(corridor.left * kWidth)), x1 = pixel(std::ceil(corridor.right * kWidth));
  const int y0 = pixel(std::floor(corridor.top * n)), y1 = pixel(std::ceil(corridor.bottom * n));

  std::optional<NormalizedRect> best;
  double bestScore = -HUGE_VAL;
  for (const int r : kRadii) {
    const double diameter = 2.0 * r / n;
    // The diameter is compared as a share of the rendered height: on 180 rows r = 5 is 0.056 and r
    // = 11 is 0.122.
    if (!(minBallHeight <= diameter && diameter <= maxBallHeight)) continue;
    // Larger circles tolerate a coarser scan: the step is 1 for r = 5, 2 for 6 to 8 and 3 for 9
    // and 11.
    const int step = std::max(r / 3, 1);
    const int xStart = std::max({x0, r + 1, 2}), xEnd = std::min({x1, kWidth - 2 - r, kWidth - 3});
    const int yStart = std::max({y0, r + 1, 2}), yEnd = std::min({y1, n - 3, n - r - 2});
    if (xStart >= xEnd || yStart >= yEnd) continue;
    for (int y = yStart; y <= yEnd; y += step) {
      for (int x = xStart; x <= xEnd; x += step) {
        // Cheap tests first: a dark centre, then the ring, then the disc statistics.
        if (img.at(x, y).luma < 0.35 && img.at(x - 1, y).luma < 0.45 && img.at(x + 1, y).luma < 0.45) continue;
        const int edges = ringEdges(img, x, y, r);
        if (edges == 0) continue;
        const std::optional<double> sigma = discSpread(img, x, y, r);
        if (!sigma) continue;
        const NormalizedRect box = NormalizedRect{static_cast<double>(x - r) / kWidth, static_cast<double>(y - r) / n,
                                                  static_cast<double>(x + r) / kWidth, static_cast<double>(y + r) / n}
                                       .clamped();
        const bool onPlayer = std::any_of(playerBoxes.begin(), playerBoxes.end(), [&](const NormalizedRect& p) {
          return box.overlapFraction(p) >= 0.3;
        });
        if (onPlayer) continue;
        const double sharpness = SportsFocusEvaluator::measureRegionSharpness(image, box, kBallPatch).sharpness;
        if (sharpness < minSharpness) continue;
        // Edges count 0.45, spread 0.25 (full from 0.18 on) and sharpness 0.3. With 14 edges, a
        // spread of 0.126 and sharpness 0.8 the score is 0.394 + 0.175 + 0.24 = 0.81.
        const double score = 0.45 * (edges / 16.0) + 0.25 * std::min(*sigma / 0.18, 1.0) + 0.3 * sharpness;
        // On a tie the earlier find stays: the smaller radius, then the higher row, then the
        // column further left.
        if (score > bestScore) {
          bestScore = score;
          best = box;
        }
      }
    }
  }
  return best;
}

}  // namespace veltrim::SportsSubjectAnalyzer
