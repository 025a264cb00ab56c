#pragma once
// A face reader that answers from a script: per path, the image size and the faces (or the error)
// it would find, counting what it is asked. For the rules of the face pipelines on chosen
// similarities.
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedderError.h"
#include "facesearch/FacePhotoReader.h"
#include "imaging/ImageLoadError.h"

namespace veltrim::testing {

struct ScriptedPhoto {
  int width = 640;
  int height = 480;
  std::vector<IndexedFaceRecord> faces;
  std::optional<std::string> detectionError;  ///< thrown as the embedder's error
};

class ScriptedFaceReader final : public FacePhotoReader {
 public:
  std::map<std::string, ScriptedPhoto> photos;  ///< a path not here fails to load as a missing file
  std::optional<std::string> modelError;        ///< thrown by ensureModelLoaded
  mutable std::atomic<int> loads{0};
  mutable std::atomic<int> modelLoads{0};

  std::string modelVersion() const override { return FaceEmbedder::modelVersion; }
  void ensureModelLoaded(const std::optional<std::filesystem::path>&) const override {
    ++modelLoads;
    if (modelError) throw std::runtime_error(*modelError);
  }
  Image load(const std::string& path, int) const override {
    ++loads;
    const auto it = photos.find(path);
    if (it == photos.end()) throw ImageLoadError::fileNotFound(path);
    Image image(it->second.width, it->second.height, 3);
    // A gradient, so that the written previews and crops are not flat.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        std::uint8_t* px = image.mutableData() + y * image.stride() + 3 * x;
        px[0] = static_cast<std::uint8_t>(x);
        px[1] = static_cast<std::uint8_t>(y);
        px[2] = 128;
      }
    std::lock_guard guard(lock_);
    loadedFrom_[image.data()] = path;
    return image;
  }
  std::vector<IndexedFaceRecord> detectAndEmbedFaces(const Image& image, int,
                                                     const std::optional<std::filesystem::path>&) const override {
    std::string path;
    {
      std::lock_guard guard(lock_);
      path = loadedFrom_.at(image.data());
    }
    const ScriptedPhoto& photo = photos.at(path);
    if (photo.detectionError) throw FaceEmbedderError::inferenceFailed(*photo.detectionError);
    return photo.faces;
  }

 private:
  // Which path each live image was loaded from (its pixels' address is unique while it lives).
  mutable std::map<const std::uint8_t*, std::string> loadedFrom_;
  mutable std::mutex lock_;
};

/// A face at `box` whose embedding has the given similarities with the unit axes e0, e1, ...
/// (the rest of its length on the last axis, `dims` in all).
inline IndexedFaceRecord faceWith(std::int64_t index, std::vector<double> similarities, NormalizedFaceBox box = {0.4, 0.4, 0.2, 0.2},
                                  double sharpness = 120, std::size_t dims = 8) {
  std::vector<float> e(dims, 0.0f);
  double rest = 1;
  for (std::size_t i = 0; i < similarities.size(); ++i) {
    e[i] = static_cast<float>(similarities[i]);
    rest -= similarities[i] * similarities[i];
  }
  e[dims - 1] = static_cast<float>(std::sqrt(std::max(rest, 0.0)));
  return IndexedFaceRecord{index, box, 100, 100, sharpness, e};
}

/// The unit axis e_i of `dims`.
inline std::vector<float> axis(std::size_t i, std::size_t dims = 8) {
  std::vector<float> e(dims, 0.0f);
  e[i] = 1;
  return e;
}

}  // namespace veltrim::testing
