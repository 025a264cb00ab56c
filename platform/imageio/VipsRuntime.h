#pragma once
// libvips for this module's readers and writer (internal to platform/imageio).
#include <memory>
#include <string>

#include <vips/vips.h>

#include "platform/image/Image.h"

namespace veltrim::imageio::detail {

/// Starts libvips once per process, from any thread: only the photo loaders of this system stay
/// enabled, the operation cache is off, warnings are silenced. Throws std::runtime_error when
/// libvips cannot start (a broken installation, not a property of any file).
void startVips();

struct VipsUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsUnref>;

/// The error state of the calling operation is not needed: libvips keeps one buffer for all
/// threads, and this module reports failures by their place, not by libvips' text.
void dropVipsError();

/// Options for every loader: damaged data fails the load. libvips' thumbnail operations (8.14)
/// pass this on to their loader only in this form, not through their own "fail_on" argument.
inline constexpr const char* kStrictLoad = "fail_on=error";

/// Whether the image whose header `header` is may be decoded within the limits of ImageSource:
/// at most kMaxSourcePixels, and within kDecodeBudgetBytes what the decode holds at the stored
/// size: the image handed out when `storedSize`, and the reader's own buffer when it decodes the
/// whole image whatever size is asked for.
bool withinDecodeLimits(VipsImage* header, bool storedSize);

/// An encoded image held in memory (an embedded preview) decoded and scaled down to
/// `maxPixelSize`, not turned. Empty when it does not decode.
Image decodePreview(const void* bytes, size_t size, int maxPixelSize);

/// Evaluates `image` into the image type: 8-bit sRGB (or grey), 1, 3 or 4 channels, colours
/// converted to sRGB when the file carries its own profile. Empty on any failure (a truncated
/// file fails here, during the evaluation).
Image toImage(VipsImage* image);

/// `image` (8-bit RGB or RGBA) whose colours are given in the ICC profile `icc`, in sRGB numbers.
/// The image as it is when the profile is unusable.
Image toSrgb(const Image& image, const std::string& icc);

/// The longer side of `image` brought down to `maxPixelSize` (never up), on an already decoded
/// image. The same image when it is small enough.
Image scaleDownToFit(const Image& image, int maxPixelSize);

}  // namespace veltrim::imageio::detail
