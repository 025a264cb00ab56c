#include "platform/imageio/VipsImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/image/ImageOps.h"
#include "platform/imageio/ExifThumbnail.h"
#include "platform/imageio/FileSignature.h"
#include "platform/imageio/HeifReader.h"
#include "platform/imageio/VipsRuntime.h"

namespace veltrim::imageio::detail {
namespace {

struct SourceUnref {
  void operator()(VipsSource* source) const { g_object_unref(source); }
};
using VipsSourcePtr = std::unique_ptr<VipsSource, SourceUnref>;

// The first `length` bytes of a file, as a libvips source: its readers see the file end there.
struct BoundedFile {
  int fd = -1;
  gint64 length = 0;
  gint64 position = 0;
};

gint64 readBounded(VipsSourceCustom*, void* buffer, gint64 wanted, BoundedFile* file) {
  const gint64 n = std::min(wanted, file->length - file->position);
  if (n <= 0) return 0;
  ssize_t got;
  do {
    got = ::pread(file->fd, buffer, static_cast<std::size_t>(n), file->position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  file->position += got;
  return got;
}

gint64 seekBounded(VipsSourceCustom*, gint64 offset, int whence, BoundedFile* file) {
  const gint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->length;
  const gint64 to = base + offset;
  if (whence < SEEK_SET || whence > SEEK_END || to < 0 || to > file->length) return -1;
  return file->position = to;
}

void closeBounded(gpointer data) {
  auto* file = static_cast<BoundedFile*>(data);
  ::close(file->fd);
  delete file;
}

// Through a source rather than a file name: libvips would read a name ending in "[...]" as
// load options. `readable` below the file's size bounds what the readers see of it.
VipsSourcePtr openSource(const std::string& path, long long readable = -1) {
  if (readable < 0) {
    VipsSourcePtr source(vips_source_new_from_file(path.c_str()));
    if (!source) dropVipsError();
    return source;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* file = new BoundedFile{fd, readable, 0};
  VipsSourceCustom* custom = vips_source_custom_new();
  g_object_set_data_full(G_OBJECT(custom), "veltrim-bounded-file", file, closeBounded);
  g_signal_connect(custom, "read", G_CALLBACK(readBounded), file);
  g_signal_connect(custom, "seek", G_CALLBACK(seekBounded), file);
  return VipsSourcePtr(VIPS_SOURCE(custom));
}

class VipsImageSource final : public ImageSource {
 public:
  /// `readable`: how much of the file its readers may see (-1: all of it); `refused`: a file of the
  /// format, too large for any photo of it, of which nothing is decoded.
  VipsImageSource(std::string path, FileFormat format, long long readable, bool refused)
      : path_(std::move(path)), format_(format), readable_(readable), refused_(refused) {}

  Image thumbnail(int maxPixelSize) override {
    if (refused_) return {};
    if (format_ == FileFormat::jpeg) {
      const ExifThumbnail exif = readExifThumbnail(path_);
      if (!exif.jpeg.empty()) {
        Image embedded = decodePreview(exif.jpeg.data(), exif.jpeg.size(), maxPixelSize);
        // An embedded thumbnail that does not decode is as good as none.
        if (!embedded.empty()) return orientImage(embedded, exif.orientation);
      }
    } else if (format_ == FileFormat::heif) {
      Image embedded = readHeifThumbnail(path_);
      if (!embedded.empty()) return scaleDownToFit(embedded, maxPixelSize);
    }
    return renderedThumbnail(maxPixelSize);
  }

  Image renderedThumbnail(int maxPixelSize) override {
    if (refused_) return {};
    if (format_ == FileFormat::heif) return scaleDownToFit(readHeifPrimary(path_, false), maxPixelSize);
    if (!headerWithinLimits(false)) return {};
    VipsSourcePtr source = openSource(path_, readable_);
    if (!source) return {};
    VipsImage* out = nullptr;
    if (vips_thumbnail_source(source.get(), &out, maxPixelSize, "height", maxPixelSize, "size", VIPS_SIZE_DOWN,
                              "option_string", kStrictLoad, nullptr) != 0) {
      dropVipsError();
      return {};
    }
    VipsImagePtr thumb(out);
    return toImage(thumb.get());
  }

  int storedOrientation() override {
    if (refused_ || format_ == FileFormat::heif) return 1;  // libheif applies its own rotation and mirror
    VipsSourcePtr source = openSource(path_, readable_);
    if (!source) return 1;
    VipsImagePtr header(vips_image_new_from_source(source.get(), kStrictLoad, "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
      dropVipsError();
      return 1;
    }
    const int orientation = vips_image_get_orientation(header.get());
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }

  Image firstImage() override {
    if (refused_) return {};
    if (format_ == FileFormat::heif) return readHeifPrimary(path_, true);
    VipsSourcePtr source = openSource(path_, readable_);
    if (!source) return {};
    VipsImagePtr image(vips_image_new_from_source(source.get(), kStrictLoad, "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) {
      dropVipsError();
      return {};
    }
    if (!withinDecodeLimits(image.get(), true)) return {};
    return toImage(image.get());
  }

 private:
  // Reads the header only: libvips loads lazily, nothing is decoded until pixels are asked for.
  bool headerWithinLimits(bool storedSize) const {
    VipsSourcePtr source = openSource(path_, readable_);
    if (!source) return false;
    VipsImagePtr header(vips_image_new_from_source(source.get(), kStrictLoad, "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
      dropVipsError();
      return false;
    }
    return withinDecodeLimits(header.get(), storedSize);
  }

  std::string path_;
  FileFormat format_;
  long long readable_;
  bool refused_;
};

}  // namespace

std::unique_ptr<ImageSource> openVipsSource(const std::string& path) {
  startVips();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  char head[16] = {};
  const ssize_t got = ::fstat(fd, &info) == 0 ? ::pread(fd, head, sizeof head, 0) : -1;
  const std::optional<FileFormat> signature =
      got > 0 ? formatOfSignature(std::string_view(head, static_cast<std::size_t>(got))) : std::nullopt;
  if (!signature) {
    ::close(fd);
    return nullptr;
  }
  const FileFormat format = *signature;
  if (info.st_size > maxFileBytes(format)) {
    ::close(fd);
    return std::make_unique<VipsImageSource>(path, format, -1, true);
  }
  const long long readable = format == FileFormat::jpeg ? jpegReadableBytes(fd, info.st_size) : -1;
  ::close(fd);

  // The chosen loader's own test on what its reader will see. libvips' loads below choose their
  // loader again, asking each in order of priority: every loader used for them comes before the
  // switched-off ones whose tests read a whole file (Radiance's looks for a line end), so that
  // search ends at this loader.
  VipsSourcePtr source = openSource(path, readable);
  if (!source) return nullptr;
  if (!vips_foreign_is_a_source(loaderNickname(format), source.get())) {
    dropVipsError();
    return nullptr;
  }
  return std::make_unique<VipsImageSource>(path, format, readable, false);
}

}  // namespace veltrim::imageio::detail
