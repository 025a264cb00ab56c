#pragma once
// The face index's entry for one photo file. It is valid while the file keeps its size and
// modification second and the embedder keeps its model version.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/IndexedFaceRecord.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct CachedPhotoFaces {
  std::string filePath;           ///< exactly as the caller gave it; also the entry's key
  std::uint64_t fileSize = 0;     ///< bytes, when the photo was analysed
  std::int64_t mtimeSeconds = 0;  ///< modification time in whole seconds since 1970, when analysed
  std::string modelVersion;       ///< of the embedder that made the embeddings
  std::int64_t imageWidth = 0;    ///< of the analysed upright image
  std::int64_t imageHeight = 0;
  std::vector<IndexedFaceRecord> faces;  ///< in faceIndex order; empty for a photo without faces

  static constexpr auto jsonFields() {
    using C = CachedPhotoFaces;
    return std::tuple{json::field("filePath", &C::filePath),         json::field("fileSize", &C::fileSize),
                      json::field("mtimeSeconds", &C::mtimeSeconds), json::field("modelVersion", &C::modelVersion),
                      json::field("imageWidth", &C::imageWidth),     json::field("imageHeight", &C::imageHeight),
                      json::field("faces", &C::faces)};
  }
};

}  // namespace veltrim
