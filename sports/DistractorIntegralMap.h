#pragma once
// The per-photo distraction map of the edge-clutter refinement: a small summed-area table of how
// much each pixel draws the eye (colour, hard edges, salient regions), with the subject left out.
// Built once per photo; every band mean is then four lookups.
#include <cstddef>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"

namespace veltrim::EdgeCleanlinessOptimizer {

struct DistractorIntegralMap {
  /// The map's size in pixels; 0 x 0 for the empty map.
  int width = 0;
  int height = 0;
  /// (width + 1) x (height + 1) entries, row-major with a stride of width + 1: entry (y, x) is the
  /// sum of the map pixels in rows above y and columns left of x; row 0 and column 0 are 0.
  std::vector<double> sat;

  /// The map of an upright image, its longer side `maxDim` pixels at most (never below 16 a side,
  /// so a small image is drawn up). Pixels whose centre lies in `excluding` grown by 0.02 read 0;
  /// a pixel in any of `salientBoxes` gains 0.45. Empty when the image cannot be drawn.
  static DistractorIntegralMap build(const Image& image, const NormalizedRect& excluding,
                                     const std::vector<NormalizedRect>& salientBoxes, int maxDim = 160);

  /// The mean pixel value (0..1) of the whole map cells the rectangle touches, after clamping it
  /// to the image; 0 for the empty map and for a rectangle 1e-4 or less wide or high.
  double meanIntensity(const NormalizedRect& rect) const;

  /// Entry (y, x) of the table.
  double at(int y, int x) const { return sat[static_cast<std::size_t>(y) * (width + 1) + x]; }
};

}  // namespace veltrim::EdgeCleanlinessOptimizer
