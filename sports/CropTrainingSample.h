#pragma once
// One example of the user's cropping, measured on the upright image; geometry in fractions of that
// image. Every key is required on reading, focusScore too although the constructor defaults it.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct CropTrainingSample {
  std::string photoId;        ///< a profile keeps at most one sample per identifier
  double imageAspect = 0;     ///< width over height of the upright image
  double subjectRelW = 0;     ///< subject box width, fraction of the image width
  double subjectRelH = 0;     ///< subject box height, fraction of the image height
  double subjectCenterX = 0;
  double subjectCenterY = 0;
  /// Positive towards the right of the image; a magnitude below 0.15 counts as facing the camera.
  double facingDirection = 0;
  std::int64_t playerCount = 0;  ///< target players, at least 1 in a learned sample
  double cropAspect = 0;         ///< of the user's crop, in pixels
  double fillHeight = 0;         ///< subject height over crop height
  double headroomRatio = 0;      ///< crop top to subject top over crop height; negative when cut into
  double footroomRatio = 0;      ///< subject bottom to crop bottom over crop height
  /// Crop centre's offset from the subject centre in the facing direction, over crop width; 0 when
  /// the subject faces the camera.
  double leadRoomBias = 0;
  double focusScore = 0.7;

  bool operator==(const CropTrainingSample&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("photoId", &CropTrainingSample::photoId),
                      json::field("imageAspect", &CropTrainingSample::imageAspect),
                      json::field("subjectRelW", &CropTrainingSample::subjectRelW),
                      json::field("subjectRelH", &CropTrainingSample::subjectRelH),
                      json::field("subjectCenterX", &CropTrainingSample::subjectCenterX),
                      json::field("subjectCenterY", &CropTrainingSample::subjectCenterY),
                      json::field("facingDirection", &CropTrainingSample::facingDirection),
                      json::field("playerCount", &CropTrainingSample::playerCount),
                      json::field("cropAspect", &CropTrainingSample::cropAspect),
                      json::field("fillHeight", &CropTrainingSample::fillHeight),
                      json::field("headroomRatio", &CropTrainingSample::headroomRatio),
                      json::field("footroomRatio", &CropTrainingSample::footroomRatio),
                      json::field("leadRoomBias", &CropTrainingSample::leadRoomBias),
                      json::field("focusScore", &CropTrainingSample::focusScore)};
  }
};

}  // namespace veltrim
