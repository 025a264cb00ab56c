// The alignment of a face onto the five-point template and the sharpness of the aligned face.
#include <algorithm>

#include "facesearch/FaceEmbedder.h"

namespace veltrim {

Similarity2D FaceEmbedder::estimateSimilarity2D(const std::vector<FacePoint>& from, const std::vector<FacePoint>& to) {
  const std::size_t n = std::min(from.size(), to.size());
  if (n < 2) return {};
  FacePoint ms, md;
  for (std::size_t i = 0; i < n; ++i) {
    ms.x += from[i].x;
    ms.y += from[i].y;
    md.x += to[i].x;
    md.y += to[i].y;
  }
  ms = {ms.x / n, ms.y / n};
  md = {md.x / n, md.y / n};
  double A = 0, B = 0, D = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double sx = from[i].x - ms.x, sy = from[i].y - ms.y;
    const double dx = to[i].x - md.x, dy = to[i].y - md.y;
    A += sx * dx + sy * dy;
    B += sx * dy - sy * dx;
    D += sx * sx + sy * sy;
  }
  if (!(D > 1e-9)) return {1, 0, md.x - ms.x, md.y - ms.y};
  // The closed-form least-squares similarity (Umeyama without reflection): a and b are the scaled
  // cosine and sine of the rotation.
  const double a = A / D, b = B / D;
  return {a, b, md.x - (a * ms.x - b * ms.y), md.y - (b * ms.x + a * ms.y)};
}

Image FaceEmbedder::alignFace112(const Image& image, const std::vector<FacePoint>& landmarks5TopLeft) {
  if (landmarks5TopLeft.size() != 5) return {};
  const std::vector<FacePoint> target(arcFaceTemplate112.begin(), arcFaceTemplate112.end());
  const Similarity2D t = estimateSimilarity2D(landmarks5TopLeft, target);
  // Both the points and the renderer use pixel edges (a pixel's centre at +0.5), so T is drawn as
  // it is: photo point p lands on aligned point T(p). Outside the photo the square stays black.
  const Affine map{t.a, -t.b, t.b, t.a, t.tx, t.ty};
  const Canvas black{alignedSize, alignedSize, 4, {0, 0, 0, 255}};
  return renderImage(image, black, map, Interpolation::high);
}

double FaceEmbedder::computeAlignedFaceSharpness(const Image& alignedFace112) {
  const int w = alignedFace112.width(), h = alignedFace112.height();
  if (alignedFace112.empty() || w < 32 || h < 32) return 0;
  const Image grey = toGray(alignedFace112);
  if (grey.empty()) return 0;
  // The inner face (eyes, nose, mouth), leaving out the hair, the ears and the black corners of
  // the warp, whose edges would count as detail.
  const int x0 = std::max(static_cast<int>(0.16 * w), 1), x1 = std::min(static_cast<int>(0.84 * w), w - 2);
  const int y0 = std::max(static_cast<int>(0.22 * h), 1), y1 = std::min(static_cast<int>(0.88 * h), h - 2);
  double sum = 0, sumSquares = 0;
  long n = 0;
  for (int y = y0; y <= y1; ++y) {
    const std::uint8_t* up = grey.row(y - 1);
    const std::uint8_t* row = grey.row(y);
    const std::uint8_t* down = grey.row(y + 1);
    for (int x = x0; x <= x1; ++x) {
      const int laplacian = up[x] + down[x] + row[x - 1] + row[x + 1] - 4 * row[x];
      sum += laplacian;
      sumSquares += static_cast<double>(laplacian) * laplacian;
      ++n;
    }
  }
  if (n <= 1) return 0;
  const double mean = sum / static_cast<double>(n);
  return std::max(sumSquares / static_cast<double>(n) - mean * mean, 0.0);
}

}  // namespace veltrim
