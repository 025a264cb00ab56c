#pragma once
// One face of one photo matched to one person. It repeats the photo's identifying fields so that
// each match stands alone.
#include <cstdint>
#include <string>
#include <tuple>

#include "facesearch/NormalizedFaceBox.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchMatchItem {
  std::string photoId;
  std::string fileName;
  std::string path;
  std::int64_t imageWidth = 0;  ///< of the analysed image (the indexed size for a photo from the index)
  std::int64_t imageHeight = 0;
  std::string personId;
  std::string personName;
  std::int64_t faceIndex = 0;
  NormalizedFaceBox faceBox;
  double similarity = 0;  ///< -1..1, to 4 decimals
  double margin = 0;      ///< lead over competing people (1.0 without one), to 4 decimals
  double sharpness = 0;   ///< to 1 decimal
  bool isGoodShot = false;
  std::string tier;  ///< "sure", "mid" or "maybe"

  static constexpr auto jsonFields() {
    using M = FaceSearchMatchItem;
    return std::tuple{json::field("photoId", &M::photoId),       json::field("fileName", &M::fileName),
                      json::field("path", &M::path),             json::field("imageWidth", &M::imageWidth),
                      json::field("imageHeight", &M::imageHeight), json::field("personId", &M::personId),
                      json::field("personName", &M::personName), json::field("faceIndex", &M::faceIndex),
                      json::field("faceBox", &M::faceBox),       json::field("similarity", &M::similarity),
                      json::field("margin", &M::margin),         json::field("sharpness", &M::sharpness),
                      json::field("isGoodShot", &M::isGoodShot), json::field("tier", &M::tier)};
  }
};

}  // namespace veltrim
