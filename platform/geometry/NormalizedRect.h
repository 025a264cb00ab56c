#pragma once
// A rectangle in image fractions: origin top-left, x to the right, y downwards, (0, 0, 1, 1) the
// whole image. The one rectangle type of the analyses (detector boxes, subjects, crops).
//
// The type enforces nothing: edges may lie outside 0..1 and may be inverted; an inverted
// rectangle reads as zero width or height. Its operations are defined inline because the
// detector's suppression loops and the crop search call them in their innermost loops.
//
// NaN rules, which callers rely on: `std::max`/`std::min` here are the plain two-value forms
// (a NaN second argument loses against the first: max(0, NaN) is 0); the "at most 1" limit of
// `clamped()` is IEEE minNum (`std::fmin`), so a NaN edge becomes 1. `std::clamp` is not used: it
// is undefined for lo > hi and passes NaN through.
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct NormalizedRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  /// max(0, right - left): a negative or NaN difference reads 0.
  double width() const { return std::max(0.0, right - left); }
  double height() const { return std::max(0.0, bottom - top); }
  double area() const { return width() * height(); }
  /// From the raw edges, unclamped.
  double centerX() const { return (left + right) * 0.5; }
  double centerY() const { return (top + bottom) * 0.5; }

  /// Within 0.002 of every image edge (a NaN edge is never full frame).
  bool isFullFrame() const { return left <= 0.002 && top <= 0.002 && right >= 0.998 && bottom >= 0.998; }

  /// Inside the image and well formed: left and top are clamped to 0..1 first, then right and
  /// bottom are limited to 1 and raised to the clamped left and top. An inverted rectangle
  /// collapses at its left or top edge; it is not reordered.
  NormalizedRect clamped() const {
    const double l = std::max(0.0, std::fmin(left, 1.0));
    const double t = std::max(0.0, std::fmin(top, 1.0));
    return {l, t, std::max(l, std::fmin(right, 1.0)), std::max(t, std::fmin(bottom, 1.0))};
  }

  /// The common part, or nothing when the rectangles do not overlap with positive width and
  /// height: rectangles that only touch along an edge or at a corner have no intersection.
  std::optional<NormalizedRect> intersection(const NormalizedRect& other) const {
    const NormalizedRect r = overlapEdges(other);
    if (!(r.left < r.right && r.top < r.bottom)) return std::nullopt;
    return r;
  }

  /// The bounding rectangle of both.
  NormalizedRect unionWith(const NormalizedRect& other) const {
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
  }

  /// Intersection over union in 0..1, symmetric; 0 for touching rectangles and whenever the
  /// union is not above 1e-9.
  double iou(const NormalizedRect& other) const {
    const NormalizedRect r = overlapEdges(other);
    if (!(r.left < r.right && r.top < r.bottom)) return 0;
    const double inter = std::max(0.0, r.bottom - r.top) * std::max(0.0, r.right - r.left);
    const double unionArea = area() + other.area() - inter;
    return unionArea > 1e-9 ? inter / unionArea : 0;
  }

  /// The share of this rectangle's area that lies inside `container`, 0..1; not symmetric.
  /// A receiver whose area is not above 1e-9 gives 0 whatever the container.
  double overlapFraction(const NormalizedRect& container) const {
    const double own = std::max(0.0, right - left) * std::max(0.0, bottom - top);
    if (!(own > 1e-9)) return 0;
    const NormalizedRect r = overlapEdges(container);
    if (!(r.left < r.right && r.top < r.bottom)) return 0;
    return std::max(0.0, r.right - r.left) * std::max(0.0, r.bottom - r.top) / own;
  }

  /// From a vision bounding box (origin bottom-left, y upwards; x, y, width, height as fractions,
  /// taken as given: a negative size is not normalised first), flipped and then clamped.
  static NormalizedRect fromVision(double x, double y, double width, double height) {
    return NormalizedRect{x, 1 - (y + height), x + width, 1 - y}.clamped();
  }

  /// Field-wise: a NaN field makes a rectangle unequal to everything, itself included.
  bool operator==(const NormalizedRect&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("left", &NormalizedRect::left), json::field("top", &NormalizedRect::top),
                      json::field("right", &NormalizedRect::right), json::field("bottom", &NormalizedRect::bottom)};
  }

 private:
  NormalizedRect overlapEdges(const NormalizedRect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
};

}  // namespace veltrim
