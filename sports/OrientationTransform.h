#pragma once
// Raw (as stored) and display (upright) image fractions mapped into each other by a photo's
// two-letter orientation code. Both systems have the origin top-left and y downwards.
//
// The code is compared in upper case and whole: "bc" is "BC"; anything that is not one of the eight
// codes ("", "AB ", "XY", three letters) leaves coordinates unchanged, exactly like "AB".
#include <string_view>

#include "platform/geometry/NormalizedRect.h"

namespace veltrim::OrientationTransform {

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

/// Points are mapped by the formulas whatever their values: nothing is clamped.
Point rawToDisplayPoint(double x, double y, std::string_view orientation);
Point displayToRawPoint(double x, double y, std::string_view orientation);

/// The bounding box of the four mapped corners, passed through `clamped()`: an inverted rectangle
/// comes back well formed, one reaching outside the image comes back cut to it.
NormalizedRect rawToDisplayRect(const NormalizedRect& raw, std::string_view orientation);
NormalizedRect displayToRawRect(const NormalizedRect& display, std::string_view orientation);

}  // namespace veltrim::OrientationTransform
