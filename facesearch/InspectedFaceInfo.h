#pragma once
// One face of a reference photo: the face as the index keeps it, less its pixel height, with the
// path of the crop written for it.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/NormalizedFaceBox.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct InspectedFaceInfo {
  std::int64_t faceIndex = 0;  ///< position in detection order
  NormalizedFaceBox box;
  std::int64_t pixelWidth = 0;
  double sharpness = 0;
  std::string cropPath;  ///< reported even when writing the crop failed
  std::vector<float> embedding;

  static constexpr auto jsonFields() {
    using F = InspectedFaceInfo;
    return std::tuple{json::field("faceIndex", &F::faceIndex),   json::field("box", &F::box),
                      json::field("pixelWidth", &F::pixelWidth), json::field("sharpness", &F::sharpness),
                      json::field("cropPath", &F::cropPath),     json::field("embedding", &F::embedding)};
  }
};

}  // namespace veltrim
