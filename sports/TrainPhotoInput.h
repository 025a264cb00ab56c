#pragma once
// One photo of a train-crop request, cropped by the user by hand. Every key is required on reading,
// those with a constructor default too.
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct TrainPhotoInput {
  std::string localId;   ///< becomes the sample's photoId
  std::string filePath;
  std::string fileName;
  std::string orientation = "AB";  ///< two-letter orientation code of the stored image
  double cropLeft = 0;    ///< the user's crop, raw coordinates
  double cropTop = 0;
  double cropRight = 0;
  double cropBottom = 0;
  double cropAngle = 0.0;  ///< the user's straightening angle, degrees
  bool isVideo = false;

  bool operator==(const TrainPhotoInput&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("localId", &TrainPhotoInput::localId),
                      json::field("filePath", &TrainPhotoInput::filePath),
                      json::field("fileName", &TrainPhotoInput::fileName),
                      json::field("orientation", &TrainPhotoInput::orientation),
                      json::field("cropLeft", &TrainPhotoInput::cropLeft),
                      json::field("cropTop", &TrainPhotoInput::cropTop),
                      json::field("cropRight", &TrainPhotoInput::cropRight),
                      json::field("cropBottom", &TrainPhotoInput::cropBottom),
                      json::field("cropAngle", &TrainPhotoInput::cropAngle),
                      json::field("isVideo", &TrainPhotoInput::isVideo)};
  }
};

}  // namespace veltrim
