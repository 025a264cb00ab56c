#pragma once
// One detected, aligned and embedded face of a photo: what face detection returns for each face
// and what the face index keeps of it.
#include <cstdint>
#include <tuple>
#include <vector>

#include "facesearch/NormalizedFaceBox.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct IndexedFaceRecord {
  std::int64_t faceIndex = 0;  ///< position in the photo's detection order (rows top to bottom, left to right), from 0
  NormalizedFaceBox box;
  std::int64_t pixelWidth = 0;   ///< of the box, in pixels of the analysed image
  std::int64_t pixelHeight = 0;
  double sharpness = 0;  ///< of the aligned face crop; larger is sharper
  std::vector<float> embedding;  ///< unit length

  static constexpr auto jsonFields() {
    using F = IndexedFaceRecord;
    return std::tuple{json::field("faceIndex", &F::faceIndex),   json::field("box", &F::box),
                      json::field("pixelWidth", &F::pixelWidth), json::field("pixelHeight", &F::pixelHeight),
                      json::field("sharpness", &F::sharpness),   json::field("embedding", &F::embedding)};
  }
};

}  // namespace veltrim
