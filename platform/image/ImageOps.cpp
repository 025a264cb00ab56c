#include "platform/image/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageMat.h"

namespace veltrim {
namespace {

// Keeps a coordinate well inside int so that sums of two cannot overflow.
int toPixel(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

bool validChannels(int channels) { return channels == 1 || channels == 3 || channels == 4; }

int cvInterpolation(Interpolation quality, bool shrinking) {
  switch (quality) {
    case Interpolation::none:
      return cv::INTER_NEAREST;
    case Interpolation::low:
      return cv::INTER_LINEAR;
    case Interpolation::medium:
      return shrinking ? cv::INTER_AREA : cv::INTER_LINEAR;
    case Interpolation::high:
      return shrinking ? cv::INTER_AREA : cv::INTER_CUBIC;
  }
  return cv::INTER_LINEAR;
}

cv::Mat converted(const Image& image, int code) {
  cv::Mat out;
  cv::cvtColor(matView(image), out, code);
  return out;
}

}  // namespace

PixelRect integralRect(double x, double y, double width, double height) {
  if (std::isnan(x) || std::isnan(y) || std::isnan(width) || std::isnan(height)) return {};
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  const int left = toPixel(std::floor(x));
  const int top = toPixel(std::floor(y));
  const int right = toPixel(std::ceil(x + width));
  const int bottom = toPixel(std::ceil(y + height));
  return {left, top, right - left, bottom - top};
}

Image cropImage(const Image& image, const PixelRect& rect) {
  if (image.empty() || rect.width <= 0 || rect.height <= 0) return {};
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
  const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, image.width());
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, image.height());
  if (left >= right || top >= bottom) return {};
  return image.view(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top));
}

Image resizeImage(const Image& image, int width, int height, Interpolation quality) {
  if (image.empty() || width < 1 || height < 1) return {};
  if (width == image.width() && height == image.height()) return image;
  const bool shrinking = width <= image.width() && height <= image.height();
  cv::Mat out;
  cv::resize(matView(image), out, cv::Size(width, height), 0, 0, cvInterpolation(quality, shrinking));
  return imageFromMat(out);
}

Image toGray(const Image& image) {
  if (image.empty() || image.channels() == 1) return image;
  return imageFromMat(converted(image, image.channels() == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY));
}

Image toRgb(const Image& image) {
  if (image.empty() || image.channels() == 3) return image;
  return imageFromMat(converted(image, image.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_RGBA2RGB));
}

Image toRgba(const Image& image) {
  if (image.empty() || image.channels() == 4) return image;
  return imageFromMat(converted(image, image.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA));
}

Image orientImage(const Image& image, int orientation) {
  if (image.empty() || orientation < 2 || orientation > 8) return image;
  const cv::Mat in = matView(image);
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(in, out, 1);
      break;
    case 3:
      cv::rotate(in, out, cv::ROTATE_180);
      break;
    case 4:
      cv::flip(in, out, 0);
      break;
    case 5:
      cv::transpose(in, out);
      break;
    case 6:
      cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
      break;
    case 7: {
      cv::Mat transposed;
      cv::transpose(in, transposed);
      cv::rotate(transposed, out, cv::ROTATE_180);
      break;
    }
    case 8:
      cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
  }
  return imageFromMat(out);
}

Affine Affine::rotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {c, -s, s, c, 0, 0};
}

Affine Affine::then(const Affine& n) const {
  return {n.a * a + n.b * c, n.a * b + n.b * d, n.c * a + n.d * c, n.c * b + n.d * d, n.a * tx + n.b * ty + n.tx,
          n.c * tx + n.d * ty + n.ty};
}

Image renderImage(const Image& image, const Canvas& canvas, const Affine& transform, Interpolation quality) {
  if (canvas.width < 1 || canvas.height < 1 || !validChannels(canvas.channels)) return {};
  const double det = transform.a * transform.d - transform.b * transform.c;
  const bool drawable = !image.empty() && std::isfinite(det) && det != 0 && std::isfinite(transform.tx) &&
                        std::isfinite(transform.ty);

  const int colourChannels = canvas.channels == 1 ? 1 : 3;
  const bool canvasAlpha = canvas.channels == 4;
  cv::Mat out(canvas.height, canvas.width, CV_8UC(canvas.channels));
  {
    cv::Scalar fill = canvas.channels == 1 ? cv::Scalar(canvas.fill[0])
                                           : cv::Scalar(canvas.fill[0], canvas.fill[1], canvas.fill[2], canvas.fill[3]);
    out.setTo(fill);
  }
  if (!drawable) return imageFromMat(out);

  // Held for the whole drawing: the view alone would outlive a converted copy.
  const Image converted = colourChannels == 1 ? toGray(image) : toRgb(image);
  cv::Mat colour = matView(converted);
  cv::Mat alpha;
  if (image.channels() == 4) {
    cv::extractChannel(matView(image), alpha, 3);
  } else {
    alpha = cv::Mat(image.height(), image.width(), CV_8UC1, cv::Scalar(255));
  }

  // A strong downscale through a point-sampling warp aliases: average the source down to about
  // the drawn size first and leave only the residual (at most 1:1) scale to the warp.
  Affine map = transform;
  if (quality != Interpolation::none) {
    const double sx = std::hypot(transform.a, transform.c);
    const double sy = std::hypot(transform.b, transform.d);
    const int w = std::max(1, static_cast<int>(std::lround(image.width() * std::min(1.0, sx))));
    const int h = std::max(1, static_cast<int>(std::lround(image.height() * std::min(1.0, sy))));
    if (w < image.width() || h < image.height()) {
      cv::Mat smallColour, smallAlpha;
      cv::resize(colour, smallColour, cv::Size(w, h), 0, 0, cv::INTER_AREA);
      cv::resize(alpha, smallAlpha, cv::Size(w, h), 0, 0, cv::INTER_AREA);
      colour = smallColour;
      alpha = smallAlpha;
      map = Affine::scaling(static_cast<double>(image.width()) / w, static_cast<double>(image.height()) / h).then(map);
    }
  }

  // OpenCV puts pixel centres on integer coordinates; the map is in pixel edges.
  const cv::Matx23d m(map.a, map.b, map.a * 0.5 + map.b * 0.5 + map.tx - 0.5, map.c, map.d,
                      map.c * 0.5 + map.d * 0.5 + map.ty - 0.5);
  const int flags = quality == Interpolation::none  ? cv::INTER_NEAREST
                    : quality == Interpolation::high ? cv::INTER_CUBIC
                                                     : cv::INTER_LINEAR;
  cv::Mat drawnColour, coverage;
  cv::warpAffine(colour, drawnColour, m, out.size(), flags, cv::BORDER_REPLICATE);
  // Coverage carries both the image's alpha and its antialiased outline.
  cv::warpAffine(alpha, coverage, m, out.size(), flags == cv::INTER_CUBIC ? cv::INTER_LINEAR : flags,
                 cv::BORDER_CONSTANT, cv::Scalar(0));

  // Source over the fill, with straight alpha; canvases without alpha are opaque.
  const double fillAlpha = canvasAlpha ? canvas.fill[3] / 255.0 : 1.0;
  for (int y = 0; y < out.rows; ++y) {
    const std::uint8_t* src = drawnColour.ptr<std::uint8_t>(y);
    const std::uint8_t* cov = coverage.ptr<std::uint8_t>(y);
    std::uint8_t* dst = out.ptr<std::uint8_t>(y);
    for (int x = 0; x < out.cols; ++x, src += colourChannels, dst += canvas.channels) {
      const double as = cov[x] / 255.0;
      if (as == 0) continue;
      const double under = fillAlpha * (1 - as);
      const double ao = as + under;
      for (int k = 0; k < colourChannels; ++k)
        dst[k] = static_cast<std::uint8_t>(std::lround((src[k] * as + canvas.fill[k] * under) / ao));
      if (canvasAlpha) dst[3] = static_cast<std::uint8_t>(std::lround(ao * 255));
    }
  }
  return imageFromMat(out);
}

Image drawImageInRect(const Image& image, const Canvas& canvas, double x, double y, double width, double height,
                      Interpolation quality) {
  if (image.empty()) return renderImage(image, canvas, {}, quality);  // the bare canvas
  const Affine place =
      Affine::scaling(width / image.width(), height / image.height()).then(Affine::translation(x, y));
  return renderImage(image, canvas, place, quality);
}

}  // namespace veltrim
