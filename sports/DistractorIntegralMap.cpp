/*
 * Scores how much each part of a photo draws the eye and answers the mean score of a rectangle
 * from a table of running sums. The build step draws the image small, derives brightness and
 * colour per pixel, zeroes the subject's area and adds up the rest. The query turns image
 * fractions into whole cells and combines four table entries. An image that is empty or cannot be
 * drawn gives the default 0 x 0 map, whose mean is 0.
 */
#include "sports/DistractorIntegralMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/BitmapRendering.h"
#include "platform/numeric/Clamp.h"

namespace veltrim::EdgeCleanlinessOptimizer {
namespace {

// Below this brightness a pixel's colour is noise, not colour: dark shadows read no chroma.
constexpr double kChromaFloor = 0.08;
// At a map width of 160 this is 3.2 pixels, enough to keep the contrast along the subject box's
// own edge out of the clutter.
constexpr double kExclusionMargin = 0.02;
constexpr double kSalientBoost = 0.45;
constexpr int kMinSide = 16;

bool containsPoint(const NormalizedRect& r, double x, double y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

DistractorIntegralMap DistractorIntegralMap::build(const Image& image, const NormalizedRect& excluding,
                                                   const std::vector<NormalizedRect>& salientBoxes, int maxDim) {
  if (image.empty()) return {};
  // Capped at 1, so only the minimum side can enlarge an image. At 160, 6000 x 4000 becomes 160 x
  // 107, while 1000 x 50 becomes 160 x 16 rather than 160 x 8; the stretch is harmless to lookups,
  // which use fractions.
  const double scale = std::min(static_cast<double>(maxDim) / std::max(image.width(), image.height()), 1.0);
  const int w = std::max(kMinSide, static_cast<int>(numeric::roundHalfAwayFromZero(scale * image.width())));
  const int h = std::max(kMinSide, static_cast<int>(numeric::roundHalfAwayFromZero(scale * image.height())));

  // R, G, B bytes, translucent pixels premultiplied over black (what an RGBA context with
  // premultiplied alpha holds).
  const Image bitmap = renderBitmap(image, w, h, 3, Interpolation::medium);
  if (bitmap.empty()) return {};

  std::vector<double> luma(static_cast<std::size_t>(w) * h);
  std::vector<double> chroma(luma.size());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* px = bitmap.row(y);
    for (int x = 0; x < w; ++x, px += 3) {
      const double r = px[0] / 255.0, g = px[1] / 255.0, b = px[2] / 255.0;
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      luma[i] = 0.299 * r + 0.587 * g + 0.114 * b;
      const double hi = std::max({r, g, b});
      chroma[i] = hi > kChromaFloor ? hi - std::min({r, g, b}) : 0.0;
    }
  }

  const NormalizedRect exclusion = NormalizedRect{excluding.left - kExclusionMargin, excluding.top - kExclusionMargin,
                                                  excluding.right + kExclusionMargin,
                                                  excluding.bottom + kExclusionMargin}
                                       .clamped();

  DistractorIntegralMap map;
  map.width = w;
  map.height = h;
  map.sat.assign(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
  const std::size_t stride = static_cast<std::size_t>(w) + 1;
  for (int y = 0; y < h; ++y) {
    const double cy = (y + 0.5) / h;
    double rowSum = 0;
    for (int x = 0; x < w; ++x) {
      const double cx = (x + 0.5) / w;
      double value = 0;
      if (!containsPoint(exclusion, cx, cy)) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        // Border pixels lack a neighbour on one side, so their difference is 0 and no index leaves
        // the row or the table.
        const double gx = (x == 0 || x == w - 1) ? 0.0 : std::abs(luma[i + 1] - luma[i - 1]);
        const double gy = (y == 0 || y == h - 1) ? 0.0 : std::abs(luma[i + w] - luma[i - w]);
        const bool salient = std::any_of(salientBoxes.begin(), salientBoxes.end(),
                                         [&](const NormalizedRect& box) { return containsPoint(box, cx, cy); });
        // With chroma 0.4 and gx + gy = 0.25 this gives 0.22 + 0.2475 = 0.4675, or 0.9175 in a
        // salient box. The outer cap keeps means within 0..1.
        value = std::min(1.0, 0.55 * chroma[i] + 0.45 * std::min(1.0, 2.2 * (gx + gy)) + (salient ? kSalientBoost : 0.0));
      }
      rowSum += value;
      // Needs the row above finished, hence the top-down order.
      map.sat[(y + 1) * stride + (x + 1)] = map.sat[y * stride + (x + 1)] + rowSum;
    }
  }
  return map;
}

double DistractorIntegralMap::meanIntensity(const NormalizedRect& rect) const {
  const NormalizedRect r = rect.clamped();
  // Both tests come before any index is formed: a rectangle squeezed against the right or bottom
  // edge would otherwise start one cell past the table.
  if (width < 1 || height < 1) return 0;
  if (r.width() <= 1e-4 || r.height() <= 1e-4) return 0;
  // Edges round outwards: at width 160, 0.101 to 0.103 spans 16.16 to 16.48 and reads the whole
  // cell 16.
  const int x0 = static_cast<int>(numeric::clampUpperFirst(std::floor(r.left * width), 0.0, static_cast<double>(width)));
  const int x1 = std::max(static_cast<int>(std::min(std::ceil(r.right * width), static_cast<double>(width))), x0 + 1);
  const int y0 =
      static_cast<int>(numeric::clampUpperFirst(std::floor(r.top * height), 0.0, static_cast<double>(height)));
  const int y1 =
      std::max(static_cast<int>(std::min(std::ceil(r.bottom * height), static_cast<double>(height))), y0 + 1);
  const double sum = at(y1, x1) - at(y0, x1) - at(y1, x0) + at(y0, x0);
  // Subtracting large sums can leave a tiny negative remainder, which is cut to 0.
  return std::max(0.0, sum / (static_cast<double>(x1 - x0) * (y1 - y0)));
}

}  // namespace veltrim::EdgeCleanlinessOptimizer
