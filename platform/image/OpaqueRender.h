#pragma once
// The small fixed-width renderings that the photo measures scan: a part of the image drawn into a
// bitmap without alpha, the way a zero-filled bitmap context with premultiplied alpha holds it.
// Channels come out in R, G, B order (never OpenCV's BGR), shrinking averages the covered source
// pixels (area interpolation, so thin lines do not alias away), and translucent pixels are drawn
// over black.
#include <optional>

#include "platform/image/Image.h"
#include "platform/image/ImageOps.h"

namespace veltrim {

/// A rendering at most this many times as tall as it is wide: a strip narrower than 1:40 is no
/// photo any measure looks at, and its rendering at a fixed width could run to gigabytes.
inline constexpr int kMaxRenderRowsPerColumn = 40;

/// Rows of a rendering `width` pixels wide that keeps the aspect of an imageWidth x imageHeight
/// image: width x imageHeight / max(imageWidth, 1), rounded half away from zero, at least
/// `minRows`. Absent when that is more than kMaxRenderRowsPerColumn x width, or a size is below 1.
std::optional<int> fixedWidthRows(int imageWidth, int imageHeight, int width, int minRows);

/// The part of `image` inside `crop` (cut at the image's edges) stretched into width x height
/// pixels of `channels` (1: grey 0.299 R + 0.587 G + 0.114 B; 3: R, G, B). Empty when nothing of
/// the crop lies in the image, a size is below 1, `channels` is neither 1 nor 3, or the memory
/// for the rendering cannot be had (the caller's "no bitmap").
Image renderOpaque(const Image& image, const PixelRect& crop, int width, int height, int channels);
/// The whole image.
Image renderOpaque(const Image& image, int width, int height, int channels);

/// The whole image in R, G, B at `width` x fixedWidthRows(..., minRows); empty when the rows are
/// out of bounds or the rendering fails.
Image renderRgbAtWidth(const Image& image, int width, int minRows);

}  // namespace veltrim
