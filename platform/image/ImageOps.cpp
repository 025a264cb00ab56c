#include "platform/image/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "platform/image/AreaShrink.h"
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

/// The cv::cvtColor code from an image's channels to a drawing's colour channels (1 or 3); -1
/// when they are already the same.
int conversionCode(int channels, int colourChannels) {
  if (colourChannels == 1) return channels == 3 ? cv::COLOR_RGB2GRAY : channels == 4 ? cv::COLOR_RGBA2GRAY : -1;
  return channels == 1 ? cv::COLOR_GRAY2RGB : channels == 4 ? cv::COLOR_RGBA2RGB : -1;
}

/// The pixels of a width x height source that a warp by `m` (source to canvas, pixel centres)
/// into a canvas of canvasW x canvasH reads, with room for the widest kernel, inside the source.
/// Never empty: a canvas beside the source still reads its nearest edge (the border is replicated).
cv::Rect readRegion(const cv::Matx23d& m, int canvasW, int canvasH, int width, int height) {
  cv::Matx23d inverse;
  cv::invertAffineTransform(m, inverse);
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (const double cx : {0.0, canvasW - 1.0}) {
    for (const double cy : {0.0, canvasH - 1.0}) {
      const double x = inverse(0, 0) * cx + inverse(0, 1) * cy + inverse(0, 2);
      const double y = inverse(1, 0) * cx + inverse(1, 1) * cy + inverse(1, 2);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)))
    return {0, 0, width, height};
  constexpr double kKernelRoom = 4;  // a cubic kernel reads two pixels beyond its sample
  const auto clampTo = [](double v, int size) { return static_cast<int>(std::clamp(v, 0.0, size - 1.0)); };
  const int left = clampTo(std::floor(x0) - kKernelRoom, width);
  const int right = clampTo(std::ceil(x1) + kKernelRoom, width);
  const int top = clampTo(std::floor(y0) - kKernelRoom, height);
  const int bottom = clampTo(std::ceil(y1) + kKernelRoom, height);
  return {left, top, right - left + 1, bottom - top + 1};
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

  // A strong downscale through a point-sampling warp aliases: average the source down to about
  // the drawn size first and leave only the residual (at most 1:1) scale to the warp.
  const int W = image.width(), H = image.height();
  Affine map = transform;
  int w = W, h = H;
  if (quality != Interpolation::none) {
    const double sx = std::hypot(transform.a, transform.c);
    const double sy = std::hypot(transform.b, transform.d);
    w = std::max(1, static_cast<int>(std::lround(W * std::min(1.0, sx))));
    h = std::max(1, static_cast<int>(std::lround(H * std::min(1.0, sy))));
    if (w < W || h < H) map = Affine::scaling(static_cast<double>(W) / w, static_cast<double>(H) / h).then(map);
  }
  const bool shrink = w < W || h < H;

  // OpenCV puts pixel centres on integer coordinates; the map is in pixel edges.
  const cv::Matx23d m(map.a, map.b, map.a * 0.5 + map.b * 0.5 + map.tx - 0.5, map.c, map.d,
                      map.c * 0.5 + map.d * 0.5 + map.ty - 0.5);

  // The warp reads only the source pixels the canvas maps back to (a face is a few hundred pixels
  // of a photo): only those are converted and shrunk, into matrices of the whole size, so that the
  // warp runs on the same coordinates and gives the same pixels as on the whole prepared source.
  const cv::Rect region = readRegion(m, canvas.width, canvas.height, w, h);
  const cv::Mat source = matView(image);
  const int convert = conversionCode(image.channels(), colourChannels);
  cv::Mat colour;
  if (!shrink && convert == -1) {
    colour = source;
  } else {
    colour = cv::Mat::zeros(h, w, CV_8UC(colourChannels));
    if (shrink) {
      detail::areaShrinkRegion(source, colour, region, convert);
    } else {
      cv::Mat part = colour(region);
      cv::cvtColor(source(region), part, convert);
    }
  }
  cv::Mat alpha = cv::Mat::zeros(h, w, CV_8UC1);
  if (image.channels() == 4) {
    if (shrink) {
      detail::areaShrinkRegion(source, alpha, region, -1, 3);
    } else {
      cv::Mat part = alpha(region);
      cv::extractChannel(source(region), part, 3);
    }
  } else {
    alpha(region).setTo(255);  // an opaque image's shrink is opaque too
  }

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
