#pragma once
// The response document of mode "train-crop". Every photo of the request lands in exactly one of the
// four counts: acceptedNewSamples + skippedUncropped + skippedNoSubject + skippedOther = totalInput.
#include <cstdint>
#include <tuple>

#include "platform/json/JsonCodec.h"
#include "sports/CropStyleProfile.h"

namespace veltrim {

struct TrainCropResponse {
  std::int64_t version = 1;  ///< always 1
  double elapsedSeconds = 0;  ///< from the start of the run to the end of the learning
  std::int64_t totalInput = 0;
  std::int64_t acceptedNewSamples = 0;  ///< photos of this request that became samples
  std::int64_t skippedUncropped = 0;    ///< no usable crop: full frame (when not wanted) or too small
  std::int64_t skippedNoSubject = 0;    ///< no subject found, or no sample from it
  std::int64_t skippedOther = 0;        ///< videos, crops straightened beyond 8 degrees, load failures
  CropStyleProfile profile;

  bool operator==(const TrainCropResponse&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &TrainCropResponse::version),
                      json::field("elapsedSeconds", &TrainCropResponse::elapsedSeconds),
                      json::field("totalInput", &TrainCropResponse::totalInput),
                      json::field("acceptedNewSamples", &TrainCropResponse::acceptedNewSamples),
                      json::field("skippedUncropped", &TrainCropResponse::skippedUncropped),
                      json::field("skippedNoSubject", &TrainCropResponse::skippedNoSubject),
                      json::field("skippedOther", &TrainCropResponse::skippedOther),
                      json::field("profile", &TrainCropResponse::profile)};
  }
};

}  // namespace veltrim
