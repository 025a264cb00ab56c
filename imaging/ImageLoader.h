#pragma once
// The one way the analyses get pixels from a photo file.
#include <functional>
#include <memory>
#include <string>

#include "imaging/ImageLoadError.h"
#include "platform/image/Image.h"
#include "platform/imageio/ImageSource.h"

namespace veltrim::ImageLoader {

/// The photo at `path` (relative paths against the working directory, no "~" expansion) turned
/// upright by its orientation tag, its longer side at most `maxPixelSize` clamped to 256..4096.
/// A thumbnail is asked for first, so that a large file is decoded at about the size wanted;
/// when no thumbnail can be made, the first image as stored, turned upright but not scaled.
/// Throws ImageLoadError. Safe to call from many threads at once.
Image loadOrientedImage(const std::string& path, int maxPixelSize);

/// The same on another image I/O layer (tests put a scripted source here).
using SourceOpener = std::function<std::unique_ptr<imageio::ImageSource>(const std::string& path)>;
Image loadOrientedImage(const std::string& path, int maxPixelSize, const SourceOpener& openSource);

}  // namespace veltrim::ImageLoader
