#pragma once
// The one holder of the face-recognition model "FaceRecognizer.mlmodelc": it finds and loads the
// model at the first embedding, turns an aligned 112 x 112 face into a unit-length embedding, and
// offers the vector operations every comparison of faces goes through, the JPEG writers of the
// face services, and the detection and alignment of the faces of one photo.
//
// The command line makes the process's one embedder and hands it to the pipelines; nothing else
// makes one. The model loads under the holder's lock: a failed attempt is tried again at the next
// call, the first success stays for the process. Embeddings then run from any number of threads.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/LoadOnceModels.h"
#include "facesearch/FaceEmbedderError.h"
#include "facesearch/IndexedFaceRecord.h"
#include "facesearch/NormalizedFaceBox.h"
#include "facesearch/Similarity2D.h"
#include "platform/image/Image.h"
#include "platform/image/ImageOps.h"
#include "platform/ml/Model.h"
#include "platform/ml/ModelFolders.h"
#include "platform/numeric/StableMergeSort.h"
#include "platform/vision/VisionService.h"

namespace veltrim {

/// Where the face model is looked for besides a folder the caller names: the folder in
/// `FACE_MODEL_PATH`, then the bundle's and the working directory's "Resources".
struct FaceModelSearch {
  std::optional<std::string> envValue;  ///< the value of FACE_MODEL_PATH, when set
  ml::ModelSearchRoots roots;

  /// This process's, read at each call (the environment and the working directory as they are now).
  static FaceModelSearch ofProcess();
};

class FaceEmbedder {
 public:
  /// The version of every embedding this embedder makes; the face index keys its entries by it.
  static constexpr const char* modelVersion = "arcface-r100-int8-v2";
  static constexpr const char* modelFolderName = "FaceRecognizer.mlmodelc";
  static constexpr const char* modelPathVariable = "FACE_MODEL_PATH";
  static constexpr int alignedSize = 112;
  /// The five points of the aligned face (pixels of the 112 x 112 image, origin top-left): the eye
  /// on the image's left, the eye on its right, the nose tip, the mouth corner on the left and on
  /// the right. The ArcFace template the recognition models are trained on.
  static constexpr std::array<FacePoint, 5> arcFaceTemplate112{{{38.2946, 51.6963},
                                                                 {73.5318, 51.5014},
                                                                 {56.0252, 71.7366},
                                                                 {41.5493, 92.3655},
                                                                 {70.7299, 92.2041}}};
  static constexpr int defaultMinFacePixels = 24;

  using SearchSource = std::function<FaceModelSearch()>;

  /// `search` gives the places to look at each load attempt; the process's by default.
  explicit FaceEmbedder(SearchSource search = FaceModelSearch::ofProcess);
  FaceEmbedder(const FaceEmbedder&) = delete;
  FaceEmbedder& operator=(const FaceEmbedder&) = delete;

  // ---------------------------------------------------------------- the model

  /// The loaded model. Until one has loaded, each call searches (a given folder first) and loads
  /// under the lock, throwing FaceEmbedderError modelNotFound or modelLoadFailed; once one has,
  /// the folder argument is ignored. Safe from any thread; callers wait while a load runs.
  std::shared_ptr<const ml::Model> ensureModelLoaded(const std::optional<std::filesystem::path>& customModelURL = {}) const;

  /// The unit-length embedding of an aligned face (any size: it is drawn to the model's input).
  /// Throws what `ensureModelLoaded` throws, FaceEmbedderError inferenceFailed when the model has
  /// no image input or no such output, and the runtime's own ml::PredictionError unchanged.
  std::vector<float> embed(const Image& alignedFace112, const std::optional<std::filesystem::path>& customModelURL = {}) const;

  /// The folder to load: the first candidate that holds a model. Throws modelNotFound naming
  /// every candidate in search order.
  static std::filesystem::path resolveModelURL(const std::optional<std::filesystem::path>& customModelURL,
                                               const FaceModelSearch& search);
  /// The candidates in search order: the given folder, FACE_MODEL_PATH when set and not empty,
  /// "Resources" beside and in the executable's folder, then under the working directory.
  static std::vector<std::filesystem::path> modelFolderCandidates(
      const std::optional<std::filesystem::path>& customModelURL, const FaceModelSearch& search);

  // ---------------------------------------------------------------- vectors (pure, any thread)

  /// Scaled to unit length; unchanged when empty or when its norm is 1e-8 or less.
  static std::vector<float> l2Normalize(std::vector<float> vector);
  /// The dot product of the first min(|a|, |b|) elements (inputs are unit length already); 0 when
  /// either is empty.
  static double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);
  /// The normalised sum of the embeddings as long as the first; others are left out. Empty when
  /// there is none or the first is empty.
  static std::vector<float> centroidUnitVector(const std::vector<std::vector<float>>& embeddings);
  /// Ascending positions whose mean similarity to all the others is below `samePersonMin`; none
  /// for fewer than two embeddings.
  static std::vector<std::int64_t> detectOddReferenceIndices(const std::vector<std::vector<float>>& embeddings,
                                                             double samePersonMin = 0.3);

  // ---------------------------------------------------------------- JPEG (pure, any thread)

  /// A square around the face box, of half side max(box pixels) x `radiusMultiplier`, clipped at
  /// the image's edges, written by `encodeJPEG`. Nothing when the clipped crop is 4 pixels or less
  /// on a side or the writing fails.
  static std::optional<std::string> cropFaceJPEG(const Image& image, const NormalizedFaceBox& box,
                                                 double radiusMultiplier = 0.9, int maxSide = 320,
                                                 double quality = 0.88);
  /// The image as JPEG, scaled down (area average) so that its longer side is at most `maxSide`;
  /// nothing when it cannot be written.
  static std::optional<std::string> encodeJPEG(const Image& image, int maxSide, double quality = 0.84);

  // ---------------------------------------------------------------- detection and alignment

  /// The faces of an upright photo in reading order, each aligned, embedded and measured. Faces
  /// come from `vision`'s landmarks, rectangles and Core Image detector (merged), with a zoomed
  /// second look at the centre when none is found; faces below the size limit are dropped.
  /// Loads the model only when a face is left to embed; an embedding error ends the call.
  std::vector<IndexedFaceRecord> detectAndEmbedFaces(vision::VisionService& vision, const Image& image,
                                                     int minFacePixels = defaultMinFacePixels,
                                                     const std::optional<std::filesystem::path>& customModelURL = {}) const;

  /// Five points of a face (pixels, origin top-left): the two eyes ordered by x, the nose tip and
  /// the two mouth corners along the eye axis, from the landmarks, else the Core Image match's
  /// eyes, else fixed points of the box.
  static std::array<FacePoint, 5> extractFivePointsTopLeft(const vision::FaceObservation& face,
                                                          const vision::CoreImageFace* ciFallback,
                                                          double imageWidth, double imageHeight);
  /// The least-squares similarity taking the first n = min(counts) points of `from` onto `to`;
  /// the identity for n < 2, a translation when the source points coincide.
  static Similarity2D estimateSimilarity2D(const std::vector<FacePoint>& from, const std::vector<FacePoint>& to);
  /// The 112 x 112 RGBA face: the photo warped so that the five points land on the template,
  /// black outside the photo. Empty unless exactly five points are given.
  static Image alignFace112(const Image& image, const std::vector<FacePoint>& landmarks5TopLeft);
  /// The variance of the 4-neighbour Laplacian over the face's inner part, grey levels squared;
  /// 0 for an image under 32 pixels on a side.
  static double computeAlignedFaceSharpness(const Image& alignedFace112);
  /// Rows from top to bottom, each from left to right: an item joins the current row while its
  /// top lies less than 0.6 x the taller of it and the row's first item below that first item.
  template <class T, class BoxOf>
  static std::vector<T> sortRowMajor(std::vector<T> items, BoxOf boxOf);

  // Steps of the detection, pure; public for the tests.

  /// The size (longer side, pixels) below which a face is dropped, for a W x H photo whose largest
  /// face is `largest` pixels (0 without faces).
  static int minimumFaceSize(int width, int height, int minFacePixels, int largest);
  /// The central region of the zoomed second look (pixels, origin top-left); absent when the
  /// photo's shorter side is below 320.
  static std::optional<PixelRect> zoomRegion(int width, int height);
  /// A box found in the zoomed region (vision box of the enlarged region) as a vision box of the photo.
  static vision::VisionRect mapZoomedBox(const vision::VisionRect& zoomed);

 private:
  /// The names and input constraint the embedding needs, taken from the loaded model.
  struct Loaded;
  Loaded loaded(const std::optional<std::filesystem::path>& customModelURL) const;

  SearchSource search_;
  LoadOnceModels model_;
};

template <class T, class BoxOf>
std::vector<T> FaceEmbedder::sortRowMajor(std::vector<T> items, BoxOf boxOf) {
  numeric::stableMergeSort(items, [&](const T& a, const T& b) { return boxOf(a).y < boxOf(b).y; });
  std::vector<std::vector<T>> rows;
  for (T& item : items) {
    if (!rows.empty()) {
      const NormalizedFaceBox first = boxOf(rows.back().front());
      const NormalizedFaceBox box = boxOf(item);
      if (box.y - first.y < 0.6 * std::max(box.height, first.height)) {
        rows.back().push_back(std::move(item));
        continue;
      }
    }
    rows.emplace_back().push_back(std::move(item));
  }
  std::vector<T> out;
  out.reserve(items.size());
  for (auto& row : rows) {
    numeric::stableMergeSort(row, [&](const T& a, const T& b) { return boxOf(a).x < boxOf(b).x; });
    for (T& item : row) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace veltrim
