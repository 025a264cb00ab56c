#pragma once
// Files that libvips reads (internal to platform/imageio).
#include <memory>
#include <string>

#include "platform/imageio/ImageSource.h"

namespace veltrim::imageio::detail {

/// A source when the file carries the signature of an enabled libvips loader's format and that
/// loader's test accepts it.
std::unique_ptr<ImageSource> openVipsSource(const std::string& path);

}  // namespace veltrim::imageio::detail
