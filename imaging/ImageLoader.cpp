#include "imaging/ImageLoader.h"

#include <algorithm>
#include <filesystem>

#include "platform/image/ImageOps.h"

namespace veltrim::ImageLoader {
namespace {

// A first thumbnail is good enough at three quarters of the size asked for, and never needs more
// than 1350 pixels: a camera's embedded preview of that size beats decoding the whole file.
bool acceptable(const Image& thumb, int px) {
  const int longer = std::max(thumb.width(), thumb.height());
  return px < 1802 ? longer >= (3 * px) >> 2 : longer >= 1350;
}

bool entryExists(const std::string& path) {
  // The file system would silently cut a path at an embedded NUL and test another file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code error;
  return std::filesystem::exists(path, error);  // an unreadable parent counts as no entry
}

}  // namespace

Image loadOrientedImage(const std::string& path, int maxPixelSize) {
  return loadOrientedImage(path, maxPixelSize, imageio::openImageSource);
}

Image loadOrientedImage(const std::string& path, int maxPixelSize, const SourceOpener& openSource) {
  const int px = std::max(256, std::min(maxPixelSize, 4096));
  if (!entryExists(path)) throw ImageLoadError::fileNotFound(path);

  std::unique_ptr<imageio::ImageSource> source = openSource(path);
  if (!source) throw ImageLoadError::unsupportedFormat(path);

  // Embedded or created thumbnail; a too small one (typically an old 160-pixel EXIF
  // thumbnail) is dropped before the next attempt.
  if (Image thumb = source->thumbnail(px); !thumb.empty() && acceptable(thumb, px)) return thumb;
  if (Image rendered = source->renderedThumbnail(px); !rendered.empty()) return rendered;
  // The stored image is turned like the thumbnails: every caller takes the result for the upright
  // picture, and a subject found in it must lie where the crop is drawn.
  if (Image stored = source->firstImage(); !stored.empty()) return orientImage(stored, source->storedOrientation());
  throw ImageLoadError::decodeFailed(path);
}

}  // namespace veltrim::ImageLoader
