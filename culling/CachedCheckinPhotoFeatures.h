#pragma once
// One entry of the check-in feature cache: the storable form of a photo's ImageFeatureExtraction
// (feature prints as their bytes) with what decides whether it is still valid.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/CheckinPoseAnalysis.h"
#include "analysis/FaceMetrics.h"
#include "analysis/ImageFeatureExtraction.h"
#include "platform/json/JsonCodec.h"
#include "platform/plist/Data.h"

namespace veltrim {

struct CachedCheckinPhotoFeatures {
  std::string filePath;        ///< the photo's path, the same text as the entry's key
  std::uint64_t fileSize = 0;  ///< bytes, when the photo was measured
  double mtimeTimestamp = 0;   ///< modification time in seconds since 1970, when the photo was measured
  std::string configSignature;  ///< the analysis settings the features were measured with
  std::string modelVersion;     ///< the feature format; only the current one is ever used
  std::vector<FaceMetrics> faces;
  double sharpnessScore = 0;
  std::optional<plist::Data> scenePrintData;  ///< the print's byte form; absent when there was none
  std::optional<plist::Data> faceGroupPrintData;
  std::optional<plist::Data> faceIdentityPrintData;
  std::vector<double> outfitHistogram;
  double groupSpanWidth = 0;
  double recommendedCropAngle = 0;
  CheckinPoseAnalysis poseAnalysis;

  bool operator==(const CachedCheckinPhotoFeatures&) const = default;

  /// The storable form of `features` of the photo at `filePath`, measured when the file had
  /// `fileSize` bytes and modification time `mtime`, with the settings of `configSignature`.
  static CachedCheckinPhotoFeatures of(const std::string& filePath, std::uint64_t fileSize, double mtime,
                                       const std::string& configSignature, const std::string& modelVersion,
                                       const ImageFeatureExtraction& features);

  /// The features again; absent when a stored print no longer reads as one.
  std::optional<ImageFeatureExtraction> features() const;

  static constexpr auto jsonFields() {
    using E = CachedCheckinPhotoFeatures;
    return std::tuple{json::field("filePath", &E::filePath),
                      json::field("fileSize", &E::fileSize),
                      json::field("mtimeTimestamp", &E::mtimeTimestamp),
                      json::field("configSignature", &E::configSignature),
                      json::field("modelVersion", &E::modelVersion),
                      json::field("faces", &E::faces),
                      json::field("sharpnessScore", &E::sharpnessScore),
                      json::field("scenePrintData", &E::scenePrintData),
                      json::field("faceGroupPrintData", &E::faceGroupPrintData),
                      json::field("faceIdentityPrintData", &E::faceIdentityPrintData),
                      json::field("outfitHistogram", &E::outfitHistogram),
                      json::field("groupSpanWidth", &E::groupSpanWidth),
                      json::field("recommendedCropAngle", &E::recommendedCropAngle),
                      json::field("poseAnalysis", &E::poseAnalysis)};
  }
};

}  // namespace veltrim
