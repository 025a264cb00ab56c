/*
 * Estimates how much turf a photo shows and finds balls in it by three separate routes. One route
 * filters and scores boxes that a detector already supplied, while the other two scan a small
 * rendering for white blobs or for a circular edge against green. Pixel work happens in rendering
 * coordinates, and results are divided back into image fractions before they leave. The two
 * single-ball searches run their cheap geometric and colour tests first and ask the perception
 * object for sharpness last, then keep the highest score. No function keeps state between calls,
 * so they can be called in any order.
 */
#include "sports/scene/SceneBalls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/image/OpaqueRender.h"
#include "platform/numeric/Clamp.h"
#include "sports/scene/SceneDistances.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

constexpr double kPi = 3.14159265358979323846;

int roundToInt(double v) { return static_cast<int>(numeric::roundHalfAwayFromZero(v)); }

}  // namespace

double measureTurfRatio(const Image& image) {
  const Image rgb = renderRgbAtWidth(image, 120, 60);
  if (rgb.empty()) return 0;
  const int rows = rgb.height();
  // With 80 rows the scan starts at row 46 and inspects 34 rows, or 4080 pixels. The 120 in the
  // loop and in the divisor must match the width requested from the renderer.
  const int first = static_cast<int>(rows * 0.58);
  if (first >= rows) return 0;
  long count = 0;
  for (int y = first; y < rows; ++y) {
    const std::uint8_t* p = rgb.row(y);
    for (int x = 0; x < 120; ++x, p += 3) {
      const int r = p[0], g = p[1], b = p[2];
      // Green has to win by a fixed margin and by a ratio. The margin decides for dark pixels;
      // against red the ratio takes over above about 143, where 7 % exceeds 10.
      if (g >= 45 && r + 10 < g && b + 14 < g && g > 1.07 * r && g > 1.12 * b) ++count;
    }
  }
  const double inspected = static_cast<double>(rows - first) * 120;
  return inspected < 1 ? 0 : count / inspected;
}

std::optional<NormalizedRect> pickActiveMatchBall(const Image& image, const std::vector<YOLODetection>& balls,
                                                  const std::vector<YOLODetection>& chairsAndBenches,
                                                  const ScenePerception& perceive) {
  std::optional<NormalizedRect> best;
  double bestScore = 0;
  for (const YOLODetection& ball : balls) {
    const NormalizedRect& b = ball.box;
    const double w = b.width(), h = b.height();
    // Sides are fractions of different image dimensions, so a round ball in a 3:2 landscape photo
    // has a box about 1.5 times as tall as wide. The elongation limit of 1.75 below has to leave
    // room for that.
    if (w < 0.015 || w > 0.16 || h < 0.015 || h > 0.2) continue;
    // A box this close to the border may show only part of a ball, so it is dropped.
    if (b.left < 0.015 || b.right > 0.985 || b.top < 0.015 || b.bottom > 0.985) continue;
    if (std::max(w, h) / std::max(std::min(w, h), 0.0001) > 1.75) continue;
    if (ball.confidence < 0.36) continue;
    const bool onSeat = std::any_of(chairsAndBenches.begin(), chairsAndBenches.end(),
                                    [&](const YOLODetection& c) { return b.overlapFraction(c.box) >= 0.25; });
    if (onSeat) continue;
    const double s = perceive.sharpness(image, b);
    if (s < 0.32) continue;
    // Boxes narrower than 0.032 are marked down without being excluded: a width of 0.016 gives
    // 0.45 + 0.275 = 0.725.
    const double size = w / 0.032 < 1 ? 0.45 + 0.55 * w / 0.032 : 1.0;
    const double score = size * ball.confidence * (0.5 + 0.5 * s) *
                         std::max(1.15 - 0.65 * distance(b.centerX(), b.centerY(), 0.5, 0.55), 0.35);
    // Every factor is positive once the filters have passed, so the first surviving ball always
    // beats the initial 0. On a tie the earlier one stays.
    if (score > bestScore) {
      bestScore = score;
      best = b;
    }
  }
  return best;
}

std::vector<NormalizedRect> detectSoccerBalls(const Image& image, const std::vector<NormalizedRect>& salientBoxes) {
  std::vector<NormalizedRect> out;
  // These boxes are collected before any rendering, so they are still returned when the image is
  // empty or cannot be rendered.
  for (const NormalizedRect& s : salientBoxes)
    if (s.width() <= 0.14 && s.height() <= 0.14) out.push_back(s);

  const int W = image.width(), H = image.height();
  if (W <= 0 || H <= 0) return out;
  // A 4000 x 3000 image becomes 320 x 240. Smaller images are not enlarged, except that each side
  // is raised to at least 24 pixels.
  const double scale = std::min(320.0 / std::max(W, H), 1.0);
  const int bw = std::max(24, roundToInt(scale * W)), bh = std::max(24, roundToInt(scale * H));
  const Image rgb = renderOpaque(image, bw, bh, 3);
  if (rgb.empty()) return out;

  auto pixel = [&](int x, int y) { return rgb.row(y) + static_cast<std::size_t>(x) * 3; };
  auto isGreenTurf = [&](int x, int y) {
    // Probes beyond the rendering are pulled back to its edge, so callers may pass coordinates
    // outside it.
    const std::uint8_t* p = pixel(numeric::clampUpperFirst(x, 0, bw - 1), numeric::clampUpperFirst(y, 0, bh - 1));
    const double r = p[0], g = p[1], b = p[2];
    return g > 55 && r * 1.12 < g && b * 1.15 < g;
  };
  const int firstRow = static_cast<int>(0.42 * bh);
  const int rows = bh - firstRow;
  if (rows <= 0) return out;
  std::vector<std::uint8_t> white(static_cast<std::size_t>(rows) * bw), visited(white.size());
  for (int y = firstRow; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const std::uint8_t* p = pixel(x, y);
      const double hi = std::max({p[0], p[1], p[2]}) / 255.0, lo = std::min({p[0], p[1], p[2]}) / 255.0;
      // The brightness test comes first and keeps a black pixel from dividing by zero. Both
      // bitmaps start at firstRow, so each index subtracts it.
      white[static_cast<std::size_t>(y - firstRow) * bw + x] = hi >= 0.58 && (hi - lo) / hi <= 0.36;
    }

  // An explicit work list: a bright sky or shirt can make one component of most of the bitmap.
  std::vector<std::pair<int, int>> work;
  for (int y = firstRow; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const std::size_t seed = static_cast<std::size_t>(y - firstRow) * bw + x;
      if (!white[seed] || visited[seed]) continue;
      visited[seed] = 1;
      work.assign(1, {x, y});
      long count = 0;
      int minX = x, maxX = x, minY = y, maxY = y;
      while (!work.empty()) {
        const auto [px, py] = work.back();
        work.pop_back();
        ++count;
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
        const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || nx[k] >= bw || ny[k] < firstRow || ny[k] >= bh) continue;
          const std::size_t n = static_cast<std::size_t>(ny[k] - firstRow) * bw + nx[k];
          if (!white[n] || visited[n]) continue;
          // Marking on insertion rather than on removal keeps a pixel from being queued twice,
          // which would inflate the count used for the fill test.
          visited[n] = 1;
          work.emplace_back(nx[k], ny[k]);
        }
      }
      const int cw = maxX - minX + 1, ch = maxY - minY + 1;
      const double fw = static_cast<double>(cw) / bw, fh = static_cast<double>(ch) / bh;
      // At 320 x 240 this admits blobs 5 to 24 pixels wide and 5 to 20 high.
      if (fw < 0.015 || fw > 0.075 || fh < 0.018 || fh > 0.085) continue;
      // A full disc fills about 0.79 of its bounding box; the lower limit tolerates dark panels
      // that break up the white.
      if (count / static_cast<double>(std::max(cw * ch, 1)) < 0.38) continue;
      if (std::abs(fw - fh) > 0.035) continue;
      const int cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
      // Four probes sit 3 pixels outside the middle of each side. One may miss green, for instance
      // where a shoe touches the ball.
      const int green = isGreenTurf(cx, maxY + 3) + isGreenTurf(cx, minY - 3) + isGreenTurf(minX - 3, cy) +
                        isGreenTurf(maxX + 3, cy);
      if (green < 3) continue;
      // The maxima are inclusive pixel indices, so 1 is added to reach the far edge of the last
      // pixel.
      out.push_back(NormalizedRect{static_cast<double>(minX) / bw, static_cast<double>(minY) / bh,
                                   static_cast<double>(maxX + 1) / bw, static_cast<double>(maxY + 1) / bh}
                        .clamped());
    }
  return out;
}

namespace {

// The radii of 4 to 9 pixels and the limits 268 and 267 in the centre scan are tied to this width
// and have to change with it.
constexpr int kTurfWidth = 270;

// Colour measures on a 0..1 scale, computed once per pixel because overlapping candidate discs
// read the same pixels repeatedly.
struct TurfPixel {
  double luma = 0;
  double saturation = 0;
  bool green = false;
};

}  // namespace

std::optional<NormalizedRect> detectCircularTurfBallInCorridor(const Image& image, const BallSearch& search,
                                                               const ScenePerception& perceive) {
  const Image rgb = renderRgbAtWidth(image, kTurfWidth, 120);
  if (rgb.empty()) return std::nullopt;
  const int rows = rgb.height();
  std::vector<TurfPixel> px(static_cast<std::size_t>(kTurfWidth) * rows);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* p = rgb.row(y);
    for (int x = 0; x < kTurfWidth; ++x, p += 3) {
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
      px[static_cast<std::size_t>(y) * kTurfWidth + x] = {0.299 * r + 0.587 * g + 0.114 * b,
                                                         hi > 0.05 ? (hi - lo) / hi : 0.0,
                                                         g > 0.22 && g > 1.1 * r && g > 1.14 * b};
    }
  }
  // Unchecked access: the caller must stay inside the rendering. The helper below rounds and
  // clamps, which the outer ring needs because it can reach past the border.
  auto at = [&](int x, int y) -> const TurfPixel& { return px[static_cast<std::size_t>(y) * kTurfWidth + x]; };
  auto near = [&](double x, double y) -> const TurfPixel& {
    return at(numeric::clampUpperFirst(roundToInt(x), 0, kTurfWidth - 1), numeric::clampUpperFirst(roundToInt(y), 0, rows - 1));
  };
  std::array<double, 16> cosK{}, sinK{};
  for (int k = 0; k < 16; ++k) {
    cosK[k] = std::cos(k * kPi / 8);
    sinK[k] = std::sin(k * kPi / 8);
  }
  const NormalizedRect& c = search.corridor;
  // The window is widened to whole pixels and limits the ball's centre only, so the disc itself
  // may stick out of the corridor.
  const int winLeft = static_cast<int>(std::floor(c.left * kTurfWidth));
  const int winRight = static_cast<int>(std::ceil(c.right * kTurfWidth));
  const int winTop = static_cast<int>(std::floor(c.top * rows));
  const int winBottom = static_cast<int>(std::ceil(c.bottom * rows));

  std::optional<NormalizedRect> best;
  double bestScore = 0;
  for (int r = 4; r <= 9; ++r) {
    // Diameter as a fraction of image height: with 180 rows, radius 9 gives 0.1.
    const double diameter = 2.0 * r / rows;
    if (diameter < search.minBallHeight || diameter > search.maxBallHeight) continue;
    const int step = std::max(r / 2, 1);
    // These bounds keep the whole disc, and the neighbours read at x - 1 and x + 1, inside the
    // rendering.
    const int y0 = std::max({winTop, r + 1, 2}), y1 = std::min({winBottom, rows - 3, rows - r - 2});
    const int x0 = std::max({winLeft, r + 1, 2}), x1 = std::min({winRight, 268 - r, 267});
    if (y0 >= y1 || x0 >= x1) continue;
    // Limits the disc to about 0.9 of the radius, which leaves out rim pixels mixed with grass.
    // Radius 6 gives 29.
    const int discLimit = static_cast<int>(0.82 * r * r);
    for (int y = y0; y <= y1; y += step)
      for (int x = x0; x <= x1; x += step) {
        // Cheap rejection before the ring is sampled. A dark panel at the centre survives if
        // either neighbour is brighter.
        if (at(x, y).luma < 0.35 && at(x - 1, y).luma < 0.45 && at(x + 1, y).luma < 0.45) continue;
        int ringGreen = 0, edges = 0;
        std::array<int, 4> quadrant{};
        for (int k = 0; k < 16; ++k) {
          const TurfPixel& in = near(x + 0.72 * r * cosK[k], y + 0.72 * r * sinK[k]);
          const TurfPixel& out = near(x + 1.42 * r * cosK[k], y + 1.42 * r * sinK[k]);
          if (out.green) ++ringGreen;
          if (in.luma >= 0.44 && in.saturation <= 0.35) {
            const double contrast = in.luma - out.luma, gain = out.saturation - in.saturation;
            // A more colourful outside can make up for weak brightness contrast: contrast 0.04
            // with a saturation gain of 0.2 scores 0.04 + 0.07 = 0.11 and counts as an edge.
            const double bonus = gain >= 0.3 ? 0.105 : gain >= 0 ? 0.35 * gain : 0.0;
            if (contrast >= 0.16 || contrast + bonus >= 0.1) {
              ++edges;
              ++quadrant[k / 4];
            }
          }
        }
        // Edges must surround the disc: counts of 4, 4, 4 and 1 total 13 but still fail, as a
        // one-sided white shape would.
        if (*std::min_element(quadrant.begin(), quadrant.end()) < 2) continue;
        // Fewer green samples are accepted only against a more complete edge.
        if (!((ringGreen >= 10 && edges >= 11) || (ringGreen >= 8 && edges >= 13))) continue;
        int n = 0, white = 0, dark = 0, colourful = 0;
        double sum = 0, sumSq = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy > discLimit) continue;
            const int qx = x + dx, qy = y + dy;
            if (qx < 0 || qx >= kTurfWidth || qy < 0 || qy >= rows) continue;
            const TurfPixel& p = at(qx, qy);
            ++n;
            sum += p.luma;
            sumSq += p.luma * p.luma;
            if (p.luma >= 0.52 && p.saturation <= 0.34) ++white;
            // The classes overlap: luma 0.55 with saturation 0.2 counts as both white and dark, so
            // the shares need not add up to 1.
            if (p.luma <= 0.5 || (p.saturation >= 0.16 && p.saturation <= 0.45 && p.luma <= 0.62)) ++dark;
            if (p.saturation >= 0.46) ++colourful;
          }
        if (n < 12) continue;
        const double whiteShare = static_cast<double>(white) / n;
        // Rounding can push the variance of a flat disc slightly below zero, and the square root
        // would then be NaN.
        const double mean = sum / n, deviation = std::sqrt(std::max(sumSq / n - mean * mean, 0.0));
        // Demands white broken by some dark and little strong colour, so a uniformly white patch
        // fails.
        if (whiteShare < 0.36 || whiteShare > 0.9 || static_cast<double>(dark) / n < 0.08 ||
            static_cast<double>(colourful) / n > 0.12 || deviation < 0.075)
          continue;
        const NormalizedRect ball =
            NormalizedRect{static_cast<double>(x - r) / kTurfWidth, static_cast<double>(y - r) / rows,
                           static_cast<double>(x + r) / kTurfWidth, static_cast<double>(y + r) / rows}
                .clamped();
        if (std::any_of(search.playerBoxes.begin(), search.playerBoxes.end(),
                        [&](const NormalizedRect& b) { return ball.overlapFraction(b) >= 0.25; }))
          continue;
        const double bx = ball.centerX();
        // Horizontal gap to the players' union box, 0 within its span. With a right edge of 0.6, a
        // ball at 0.8 has a gap of 0.2, which enables the bystander test and costs 0.05 in the
        // score.
        const double dxSpan = std::max({search.playerUnionBox.left - bx, bx - search.playerUnionBox.right, 0.0});
        if (dxSpan > 0.14 &&
            std::any_of(search.bystanderFeet.begin(), search.bystanderFeet.end(), [&](const BallSearch::Feet& f) {
              return distance(f.x, f.y, bx, ball.bottom) <= 0.12;
            }))
          continue;
        const double sharp = perceive.sharpness(image, ball);
        if (sharp < search.minSharpness) continue;
        // For example, 12 edges, 12 green samples, sharpness 0.6 and a gap of 0.1 give 0.2625 +
        // 0.1875 + 0.18 - 0.025 = 0.605. On a tie the smaller radius, scanned earlier, stays.
        const double score = 0.35 * edges / 16 + 0.25 * ringGreen / 16.0 + 0.3 * sharp - 0.25 * dxSpan;
        if (score > bestScore) {
          bestScore = score;
          best = ball;
        }
      }
  }
  return best;
}

}  // namespace veltrim::SportsSubjectAnalyzer
