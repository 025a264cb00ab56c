#pragma once
// The matching half of a face search, on faces already found: the targets made ready, every face
// compared with every person, the comparisons that count kept as candidates, graded sure, mid or
// maybe, and ordered for the response. Pure; the scan of the photos is FaceSearchPipeline's.
#include <cstdint>
#include <string>
#include <vector>

#include "facesearch/FaceSearchConfig.h"
#include "facesearch/FaceSearchMatchItem.h"
#include "facesearch/FaceSearchPersonTarget.h"
#include "facesearch/FaceSearchPhotoInput.h"
#include "facesearch/IndexedFaceRecord.h"

namespace veltrim::FaceMatching {

/// One person as the search compares faces with them.
struct PreparedTarget {
  std::string id;
  std::string name;
  std::vector<float> centroid;           ///< empty when the embeddings stand on their own
  std::vector<std::vector<float>> refs;  ///< the usable embeddings, unit length
};

/// What the scan found in one photo.
struct PerPhotoScanResult {
  FaceSearchPhotoInput photo;
  std::int64_t width = 0;  ///< 0 when skipped
  std::int64_t height = 0;
  std::vector<IndexedFaceRecord> faces;
  bool fromCache = false;  ///< the faces came from the face index
  bool skipped = false;    ///< loading or detection failed
};

/// One match before grading (indices into the scanned list, the targets and the photo's faces).
struct RawCandidate {
  std::size_t scan = 0;
  std::size_t target = 0;
  std::size_t face = 0;
  double similarity = 0;
  double margin = 0;
};

/// The targets with at least one non-empty embedding, in request order, each embedding scaled to
/// unit length; the centre of them unless the target splits its embeddings.
std::vector<PreparedTarget> prepareTargets(const std::vector<FaceSearchPersonTarget>& targets);

/// The larger of the similarity to the centre (-1 without one) and the best similarity to a reference.
double similarity(const PreparedTarget& target, const std::vector<float>& embedding);

/// The lowest similarity that becomes a candidate: max(threshold - margin below, 0.2).
double floorOf(const FaceSearchConfig& config);

/// The face's centre keeps `edgeMargin` from every edge (ends included) and its sharpness reaches
/// `sharpnessMin`.
bool isGoodShot(const IndexedFaceRecord& face, const FaceSearchConfig& config);

/// Every graded match of the scanned photos, in the response's order (file names in the file
/// browsers' order, then similarity from high to low, stable).
std::vector<FaceSearchMatchItem> match(const std::vector<PerPhotoScanResult>& scanned,
                                       const std::vector<PreparedTarget>& targets, const FaceSearchConfig& config);

/// Nearest with halves away from zero, to `decimals` places.
double roundedTo(double value, int decimals);

/// The response's order, in place: by file name in the file browsers' order where the names
/// differ, else by similarity from high to low; items equal on both keep their order.
void sortForResponse(std::vector<FaceSearchMatchItem>& items);

}  // namespace veltrim::FaceMatching
