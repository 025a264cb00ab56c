#pragma once
// How the face pipelines reach photos and their faces: the image loader, and detection and
// embedding through the face embedder on the vision layer. An interface so that the search's
// rules can be shown on scripted faces.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedder.h"
#include "facesearch/IndexedFaceRecord.h"
#include "imaging/ImageLoader.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionService.h"

namespace veltrim {

class FacePhotoReader {
 public:
  virtual ~FacePhotoReader() = default;

  /// The version under which the faces this reader finds are indexed.
  virtual std::string modelVersion() const = 0;
  /// Loads the face model now; throws what the embedder throws.
  virtual void ensureModelLoaded(const std::optional<std::filesystem::path>& customModelURL) const = 0;
  /// The upright photo, longer side at most `maxPixelSize`; throws ImageLoadError.
  virtual Image load(const std::string& path, int maxPixelSize) const = 0;
  /// The photo's faces in reading order; throws FaceEmbedderError (or the runtime's error).
  virtual std::vector<IndexedFaceRecord> detectAndEmbedFaces(
      const Image& image, int minFacePixels, const std::optional<std::filesystem::path>& customModelURL) const = 0;
};

/// The real reader: `embedder` and `vision` (shared by the process, safe from many threads) and
/// the image files through `openImage`.
class EmbedderPhotoReader final : public FacePhotoReader {
 public:
  EmbedderPhotoReader(const FaceEmbedder& embedder, std::shared_ptr<vision::VisionService> vision,
                      ImageLoader::SourceOpener openImage = imageio::openImageSource);

  std::string modelVersion() const override { return FaceEmbedder::modelVersion; }
  void ensureModelLoaded(const std::optional<std::filesystem::path>& customModelURL) const override;
  Image load(const std::string& path, int maxPixelSize) const override;
  std::vector<IndexedFaceRecord> detectAndEmbedFaces(
      const Image& image, int minFacePixels, const std::optional<std::filesystem::path>& customModelURL) const override;

 private:
  const FaceEmbedder& embedder_;
  std::shared_ptr<vision::VisionService> vision_;
  ImageLoader::SourceOpener openImage_;
};

}  // namespace veltrim
