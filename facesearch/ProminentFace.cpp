/*
 * Scores the faces in one pass and keeps the best position.
 */
#include "facesearch/ProminentFace.h"

#include <algorithm>
#include <cmath>

namespace veltrim {

namespace {

double prominence(const IndexedFaceRecord& face) {
  const double d = std::hypot(face.box.centerX() - 0.5, face.box.centerY() - 0.48);
  // A centre within the image has d below 0.73, so the 0.35 floor acts only on centres well
  // outside it.
  return face.box.area() * std::max(1.25 - d, 0.35);
}

}  // namespace

std::size_t mostProminentFacePosition(const std::vector<IndexedFaceRecord>& faces) {
  std::size_t best = 0;
  double bestScore = faces.empty() ? 0 : prominence(faces[0]);
  for (std::size_t i = 1; i < faces.size(); ++i) {
    const double score = prominence(faces[i]);
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  // Also 0 for an empty list, where it indexes nothing.
  return best;
}

}  // namespace veltrim
