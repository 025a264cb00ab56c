#pragma once
// Image files opened for reading: the image I/O layer under the image loader. A source is what a
// reader of this system recognised on a file; pixels are decoded only by the calls below, and
// nothing decoded is kept once a call returns.
//
// Readers: JPEG, PNG, TIFF, WebP and GIF through libvips (its other loaders are switched off:
// photos are outside input, and the ImageMagick, PDF, SVG and similar loaders are not fit for
// untrusted files), HEIF/AVIF through libheif (recognised by libvips' HEIF test, decoded with
// libheif's size limit set), camera RAW files through LibRaw (by file extension), embedded
// thumbnails through libexif (JPEG), libheif (HEIF) and LibRaw (RAW previews).
//
// Where "cannot open" ends and "cannot decode" begins: a source opens when the file starts with
// the signature of a reader's format and that reader's own test accepts it (for TIFF the header;
// for RAW files LibRaw parses the metadata). A file that no reader recognises, or that cannot be
// read at all, has no source. Everything that goes wrong after that (a damaged header, truncated
// or corrupt pixel data, a file larger than any photo of its format) is a decoding failure of the
// calls: they return an empty image, and a truncated file never comes back padded with grey.
// What a decode reads is bounded: a file beyond its format's size limit is not decoded at all,
// and a JPEG is read only up to where its data gives way to garbage or an empty tail.
#include <memory>
#include <string>

#include "platform/image/Image.h"

namespace veltrim::imageio {

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  /// The file's embedded thumbnail when it has one, turned upright by the file's orientation and
  /// scaled down (never up) to `maxPixelSize` on its longer side; otherwise the same as
  /// `renderedThumbnail`. Empty when nothing can be decoded.
  virtual Image thumbnail(int maxPixelSize) = 0;

  /// Rendered from the full image, decoded at a reduced size where the format allows it
  /// (shrink-on-load), turned upright, scaled down (never up) to `maxPixelSize` on its longer side.
  virtual Image renderedThumbnail(int maxPixelSize) = 0;

  /// The first image as stored: neither turned nor scaled. Empty when it cannot be decoded or
  /// its decode would not fit `kDecodeBudgetBytes`.
  virtual Image firstImage() = 0;

  /// The orientation tag (1..8, as in EXIF) that turns `firstImage()` upright: 1 when the file
  /// carries none, or when its reader already applies it to the stored image (HEIF).
  virtual int storedOrientation() = 0;

  /// What one decode may hold in memory for its pixels: 1 GiB, judged from the file's header before
  /// anything is allocated. It refuses the full-size image of a large file, and also thumbnails
  /// whose reader holds the whole image at its stored size whatever size is asked for (HEIF, GIF,
  /// WebP, progressive JPEG, interlaced PNG, RAW development with LibRaw's working buffers). Other
  /// thumbnails are made in strips and stay bounded by the size asked for.
  static constexpr long long kDecodeBudgetBytes = 1LL << 30;

  /// The largest image read at all, 256 megapixels (the largest camera and phone sensors have
  /// 200): a thumbnail made in strips takes little memory but time in proportion to the stored
  /// size, and a small crafted file can claim billions of pixels (a TIFF whose strips all point at
  /// one compressed strip). At this size the worst such file takes about a second.
  static constexpr long long kMaxSourcePixels = 1LL << 28;
};

/// A source on the file at `path`, or nothing when no reader recognises the file, it cannot be
/// read, or it is not a regular file (links are followed; folders, FIFOs and devices have none).
std::unique_ptr<ImageSource> openImageSource(const std::string& path);

}  // namespace veltrim::imageio
