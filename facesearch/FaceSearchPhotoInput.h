#pragma once
// One photo handed over by the plug-in: to a face search, and in the window's photo lists.
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchPhotoInput {
  std::string id;        ///< the plug-in's identifier, copied into matches and scan rows as photoId
  std::string path;      ///< the photo file
  std::string fileName;  ///< display name; the matches are sorted by it

  FaceSearchPhotoInput() = default;
  /// Without a file name the photo is named by the last component of its path. Decoding has no
  /// such fallback: a photo object must carry "fileName".
  FaceSearchPhotoInput(std::string id, std::string path, std::optional<std::string> fileName = std::nullopt);

  static constexpr auto jsonFields() {
    using P = FaceSearchPhotoInput;
    return std::tuple{json::field("id", &P::id), json::field("path", &P::path),
                      json::field("fileName", &P::fileName)};
  }
};

}  // namespace veltrim
