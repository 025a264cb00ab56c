#pragma once
// One reference photo as the inspection found it. A photo that cannot be read or analysed has
// zero sizes, an empty thumbnail path, no faces and its error's description.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/InspectedFaceInfo.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct InspectedReferencePhoto {
  std::string path;      ///< as the request gave it
  std::string fileName;  ///< the last component of path
  std::int64_t width = 0;   ///< of the upright image as loaded for inspection; 0 on failure
  std::int64_t height = 0;
  std::string thumbPath;  ///< reported even when writing the thumbnail failed; empty on failure
  std::vector<InspectedFaceInfo> faces;
  std::optional<std::int64_t> chosenFaceIndex;  ///< the face taken as the person; none without a face
  std::optional<std::string> error;             ///< none on success

  static constexpr auto jsonFields() {
    using P = InspectedReferencePhoto;
    return std::tuple{json::field("path", &P::path),
                      json::field("fileName", &P::fileName),
                      json::field("width", &P::width),
                      json::field("height", &P::height),
                      json::field("thumbPath", &P::thumbPath),
                      json::field("faces", &P::faces),
                      json::field("chosenFaceIndex", &P::chosenFaceIndex),
                      json::field("error", &P::error)};
  }
};

}  // namespace veltrim
