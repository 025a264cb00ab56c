/*
 * Forwards loading, detection and embedding to the image loader and the embedder, supplying the
 * image opener and vision service given at construction. It catches nothing, so their exceptions
 * reach the caller.
 */
#include "facesearch/FacePhotoReader.h"

#include <utility>

namespace veltrim {

// The embedder is kept by reference and must outlive this reader; `vision` must not be null, since
// detection dereferences it.
EmbedderPhotoReader::EmbedderPhotoReader(const FaceEmbedder& embedder, std::shared_ptr<vision::VisionService> vision,
                                         ImageLoader::SourceOpener openImage)
    : embedder_(embedder), vision_(std::move(vision)), openImage_(std::move(openImage)) {}

void EmbedderPhotoReader::ensureModelLoaded(const std::optional<std::filesystem::path>& customModelURL) const {
  embedder_.ensureModelLoaded(customModelURL);
}

Image EmbedderPhotoReader::load(const std::string& path, int maxPixelSize) const {
  return ImageLoader::loadOrientedImage(path, maxPixelSize, openImage_);
}

std::vector<IndexedFaceRecord> EmbedderPhotoReader::detectAndEmbedFaces(
    const Image& image, int minFacePixels, const std::optional<std::filesystem::path>& customModelURL) const {
  return embedder_.detectAndEmbedFaces(*vision_, image, minFacePixels, customModelURL);
}

}  // namespace veltrim
