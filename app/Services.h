#pragma once
// The one set of services of a process: the analyses' services (vision layer, model holders,
// image files, clock) and the stores the pipelines keep between runs. Built here, at the top, and
// handed to each pipeline; the pipelines reach for nothing process-wide.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/AnalysisServices.h"
#include "culling/CheckinFeatureCache.h"
#include "facesearch/FaceEmbedder.h"
#include "facesearch/FacePhotoReader.h"

namespace veltrim::app {

class Services {
 public:
  /// `checkinCacheURL`: the check-in feature cache's file (default: its place in the user's cache).
  explicit Services(AnalysisServices analysis, std::optional<std::filesystem::path> checkinCacheURL = std::nullopt);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  /// The command line's: the real analyses with the process's model lookup.
  static std::unique_ptr<Services> forCommandLine();

  const AnalysisServices& analysis() const { return analysis_; }
  /// The check-in feature cache, read at the first call (only a cull needs it).
  CheckinFeatureCache& checkinCache();
  /// The process's one face embedder (its model loads at the first embedding).
  const FaceEmbedder& faceEmbedder() const { return faceEmbedder_; }
  /// Photos and their faces for the face modes: the image loader and the embedder on the vision layer.
  const FacePhotoReader& facePhotos() const { return facePhotos_; }

 private:
  AnalysisServices analysis_;
  std::optional<std::filesystem::path> checkinCacheURL_;
  std::once_flag cacheOnce_;
  std::unique_ptr<CheckinFeatureCache> checkinCache_;
  FaceEmbedder faceEmbedder_;
  EmbedderPhotoReader facePhotos_;
};

}  // namespace veltrim::app
