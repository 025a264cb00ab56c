// The JPEG writers of the face services: a square crop around a face and a scaled whole image.
#include <algorithm>
#include <cmath>

#include "facesearch/FaceEmbedder.h"
#include "platform/imageio/JpegEncoder.h"
#include "platform/numeric/Clamp.h"

namespace veltrim {

std::optional<std::string> FaceEmbedder::cropFaceJPEG(const Image& image, const NormalizedFaceBox& box,
                                                      double radiusMultiplier, int maxSide, double quality) {
  if (image.empty()) return std::nullopt;
  const double W = image.width(), H = image.height();
  const double cx = (box.x + box.width / 2) * W, cy = (box.y + box.height / 2) * H;
  const double r = std::max(box.width * W, box.height * H) * radiusMultiplier;
  const double left = std::max(std::floor(cx - r), 0.0), top = std::max(std::floor(cy - r), 0.0);
  const double right = std::min(std::ceil(cx + r), W), bottom = std::min(std::ceil(cy + r), H);
  // Written so that a NaN anywhere refuses the crop too; past this test all four lie in the image.
  if (!(right - left > 4 && bottom - top > 4)) return std::nullopt;
  const PixelRect rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                       static_cast<int>(bottom - top)};
  const Image crop = cropImage(image, rect);
  if (crop.empty()) return std::nullopt;
  return encodeJPEG(crop, maxSide, quality);
}

std::optional<std::string> FaceEmbedder::encodeJPEG(const Image& image, int maxSide, double quality) {
  if (image.empty()) return std::nullopt;
  const int W = image.width(), H = image.height();
  const int longer = std::max(W, H);
  if (maxSide >= longer) return imageio::encodeJpeg(image, quality);
  const double s = static_cast<double>(maxSide) / longer;
  const int w = std::max(static_cast<int>(numeric::roundHalfAwayFromZero(s * W)), 1);
  const int h = std::max(static_cast<int>(numeric::roundHalfAwayFromZero(s * H)), 1);
  // A downscale at high quality averages the covered pixels (area), so thumbnails do not alias.
  const Image scaled = resizeImage(image, w, h, Interpolation::high);
  if (scaled.empty()) return std::nullopt;
  return imageio::encodeJpeg(scaled, quality);
}

}  // namespace veltrim
