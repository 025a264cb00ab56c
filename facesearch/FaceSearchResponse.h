#pragma once
// The response of mode "face-search" and the window's reply to a search.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/FaceSearchMatchItem.h"
#include "facesearch/PhotoScanMeta.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchResponse {
  std::string modelVersion;         ///< of the embedder
  std::int64_t totalPhotos = 0;     ///< photos in the request
  std::int64_t scannedPhotos = 0;   ///< photos with a result, less the cached and the skipped ones
  std::int64_t cachedPhotos = 0;    ///< faces taken from the face index
  std::int64_t skippedPhotos = 0;   ///< photos that cannot be read or analysed
  double elapsedSeconds = 0;
  std::vector<FaceSearchMatchItem> matches;  ///< by fileName, then similarity from high to low
  /// One row per photo with a result, in request order; a cancelled search has none for the rest.
  std::vector<PhotoScanMeta> photos;

  static constexpr auto jsonFields() {
    using R = FaceSearchResponse;
    return std::tuple{json::field("modelVersion", &R::modelVersion),   json::field("totalPhotos", &R::totalPhotos),
                      json::field("scannedPhotos", &R::scannedPhotos), json::field("cachedPhotos", &R::cachedPhotos),
                      json::field("skippedPhotos", &R::skippedPhotos), json::field("elapsedSeconds", &R::elapsedSeconds),
                      json::field("matches", &R::matches),             json::field("photos", &R::photos)};
  }
};

}  // namespace veltrim
