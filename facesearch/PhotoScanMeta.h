#pragma once
// The scan row of one photo of a face search.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct PhotoScanMeta {
  std::string photoId;
  std::string fileName;
  std::string path;
  std::int64_t width = 0;  ///< of the analysed image (the indexed size for a photo from the index); 0 when skipped
  std::int64_t height = 0;
  std::int64_t faceCount = 0;  ///< 0 when skipped

  static constexpr auto jsonFields() {
    using P = PhotoScanMeta;
    return std::tuple{json::field("photoId", &P::photoId), json::field("fileName", &P::fileName),
                      json::field("path", &P::path),       json::field("width", &P::width),
                      json::field("height", &P::height),   json::field("faceCount", &P::faceCount)};
  }
};

}  // namespace veltrim
