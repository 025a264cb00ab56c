#include "platform/imageio/ImageSource.h"

#include <filesystem>

#include "platform/imageio/RawImageSource.h"
#include "platform/imageio/VipsImageSource.h"

namespace veltrim::imageio {

std::unique_ptr<ImageSource> openImageSource(const std::string& path) {
  // Photos are regular files. Opening a FIFO blocks until someone writes to it, and a device such
  // as /dev/zero never ends.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  // Many RAW formats are TIFF inside; libvips would read only their small first directory.
  // A RAW file that LibRaw cannot read is therefore not an image this system reads.
  if (detail::hasRawExtension(path)) return detail::openRawSource(path);
  return detail::openVipsSource(path);
}

}  // namespace veltrim::imageio
