// A train-crop and an auto-crop request from any bytes: decode them, map their crops through the
// orientation codes they carry, and write responses built from what decoded. Decoding may refuse;
// it must never crash, what decodes must write and read back the same, and no mapped crop may leave
// the image.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "platform/json/JsonCodec.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsCropRequest.h"
#include "sports/SportsCropResponse.h"
#include "sports/TrainCropRequest.h"
#include "sports/TrainCropResponse.h"

namespace {

using namespace veltrim;

void requireInsideImage(const NormalizedRect& r) {
  if (!(0 <= r.left && r.left <= r.right && r.right <= 1 && 0 <= r.top && r.top <= r.bottom && r.bottom <= 1))
    std::abort();
}

template <class T>
void requireReadsBack(const T& value) {
  try {
    if (json::decode<T>(json::encodePretty(json::toJson(value))) != value) std::abort();
  } catch (const std::exception&) {
    std::abort();  // a decoded document holds only finite numbers and UTF-8 texts, which always encode
  }
}

void trainCrop(std::string_view bytes) {
  TrainCropRequest request;
  try {
    request = json::decode<TrainCropRequest>(bytes);
  } catch (const json::DecodeError&) {
    return;  // refused: the request fails with "Error: "
  }
  requireReadsBack(request);
  TrainCropResponse response;
  response.totalInput = static_cast<std::int64_t>(request.photos.size());
  response.profile = request.existingProfile.value_or(CropStyleProfile{});
  response.profile.name = request.profileName;
  for (const TrainPhotoInput& photo : request.photos) {
    const NormalizedRect raw{photo.cropLeft, photo.cropTop, photo.cropRight, photo.cropBottom};
    const NormalizedRect display = OrientationTransform::rawToDisplayRect(raw, photo.orientation);
    requireInsideImage(display);
    requireInsideImage(OrientationTransform::displayToRawRect(display, photo.orientation));
    if (display.isFullFrame()) {
      ++response.skippedUncropped;
    } else {
      ++response.acceptedNewSamples;
      CropTrainingSample sample;
      sample.photoId = photo.localId;
      sample.cropAspect = display.height() > 0 ? display.width() / display.height() : 0;
      sample.fillHeight = display.height();
      response.profile.samples.push_back(sample);
    }
  }
  response.profile.sampleCount = static_cast<std::int64_t>(response.profile.samples.size());
  requireReadsBack(response);
}

void autoCrop(std::string_view bytes) {
  SportsCropRequest request;
  try {
    request = json::decode<SportsCropRequest>(bytes);
  } catch (const json::DecodeError&) {
    return;
  }
  requireReadsBack(request);
  SportsCropResponse response;
  response.summary.totalInput = static_cast<std::int64_t>(request.photos.size());
  for (const SportsPhotoInput& photo : request.photos) {
    SportsPhotoResult result;
    result.localId = photo.localId;
    if (photo.isVideo) {
      result.status = SportsPhotoResult::skipped;
      result.skipReason = "video_skipped";
      ++response.summary.skippedCount;
    } else {
      // a crop in display fractions, sized from the request's own numbers so the inputs steer it
      const double scale = std::fmod(std::fabs(request.profile.fillHeight), 1.0);
      const NormalizedRect display{0.5 - scale / 2, 0.1, 0.5 + scale / 2 * request.profile.preferredAspect, 0.9};
      const NormalizedRect raw = OrientationTransform::displayToRawRect(display, photo.orientation);
      requireInsideImage(raw);
      result.status = SportsPhotoResult::cropped;
      result.shouldApplyCrop = true;
      result.rawCropLeft = raw.left;
      result.rawCropTop = raw.top;
      result.rawCropRight = raw.right;
      result.rawCropBottom = raw.bottom;
      result.displayCrop = OrientationTransform::rawToDisplayRect(raw, photo.orientation);
      result.recommendedCropAngle = request.config.shouldVerifyTilt() ? photo.existingCropAngle.value_or(0) : 0;
      ++response.summary.processedCount;
      ++response.summary.croppedCount;
    }
    response.results.push_back(result);
  }
  requireReadsBack(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  trainCrop(bytes);
  autoCrop(bytes);
  return 0;
}
