#pragma once
// A face rectangle in fractions of the analysed (upright) image, origin top-left, y downwards.
// Being fractions, one box holds for every scaled copy of the same image.
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct NormalizedFaceBox {
  double x = 0;       ///< left edge, fraction of the image width
  double y = 0;       ///< top edge, fraction of the image height from the top
  double width = 0;   ///< fraction of the image width
  double height = 0;  ///< fraction of the image height

  double centerX() const { return x + width / 2; }
  double centerY() const { return y + height / 2; }
  double area() const { return width * height; }

  bool operator==(const NormalizedFaceBox&) const = default;

  static constexpr auto jsonFields() {
    using B = NormalizedFaceBox;
    return std::tuple{json::field("x", &B::x), json::field("y", &B::y), json::field("width", &B::width),
                      json::field("height", &B::height)};
  }
};

}  // namespace veltrim
