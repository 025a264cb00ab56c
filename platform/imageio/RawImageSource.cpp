#include "platform/imageio/RawImageSource.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <libraw/libraw.h>

#include "platform/image/ImageOps.h"
#include "platform/imageio/VipsRuntime.h"

namespace veltrim::imageio::detail {
namespace {

constexpr std::array<std::string_view, 28> kRawExtensions = {
    "3fr", "ari", "arw", "cr2", "cr3", "crw", "dcr", "dng", "erf", "fff", "iiq", "k25", "kdc", "mef",
    "mos", "mrw", "nef", "nrw", "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"};

// LibRaw reports damaged data through this callback and carries on with whatever it has; the
// flag turns that into a failure. It also keeps LibRaw from printing to standard error.
void noteDataError(void* flag, const char*, const int) { *static_cast<bool*>(flag) = true; }
void noteMemoryError(void* flag, const char*, const char*) { *static_cast<bool*>(flag) = true; }

// LibRaw's flip codes to EXIF orientation tags.
int orientationOf(int flip) {
  switch (flip) {
    case 3:
      return 3;
    case 5:
      return 8;
    case 6:
      return 6;
    default:
      return 1;
  }
}

// What LibRaw holds at once to develop the file, from its header: the sensor data (two bytes a
// sample; up to four samples a pixel when it is not a colour mosaic), its 16-bit four-channel
// working image (a quarter of the pixels at half size) and the 8-bit result.
long long developBytes(const libraw_data_t& data, bool halfSize) {
  const auto& sizes = data.sizes;
  const long long sensor = static_cast<long long>(sizes.raw_width) * sizes.raw_height * 2 *
                           (data.idata.filters != 0 ? 1 : 4);
  const long long pixels = static_cast<long long>(sizes.width) * sizes.height / (halfSize ? 4 : 1);
  return sensor + pixels * 8 + pixels * 3;
}

struct MemImageRelease {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using MemImagePtr = std::unique_ptr<libraw_processed_image_t, MemImageRelease>;

// LibRaw with a look at which reader it chose for the embedded preview: only JPEG previews and
// plain 8-bit bitmaps are read. LibRaw 0.20's other preview readers trust the file's sizes (its
// layered-bitmap reader, chosen for a preview stored with compression 0, copies the stored length
// into a buffer sized by width and height: a heap overflow found by fuzzing), and cameras store
// their previews as JPEG anyway.
class CheckedLibRaw : public LibRaw {
 public:
  bool previewIsPlain() const {
    return write_thumb == &CheckedLibRaw::jpeg_thumb || (write_thumb == &CheckedLibRaw::ppm_thumb && !thumb_load_raw);
  }
};

// One LibRaw session per call: it holds the decoded data only as long as the call runs.
struct Session {
  std::unique_ptr<CheckedLibRaw> raw = std::make_unique<CheckedLibRaw>();
  bool damaged = false;

  bool open(const std::string& path) {
    raw->set_dataerror_handler(noteDataError, &damaged);
    raw->set_memerror_handler(noteMemoryError, &damaged);
    return raw->open_file(path.c_str()) == LIBRAW_SUCCESS && !damaged;
  }
};

Image fromBitmap(const libraw_processed_image_t* p) {
  if (!p || p->type != LIBRAW_IMAGE_BITMAP || p->bits != 8 || (p->colors != 1 && p->colors != 3)) return {};
  const std::size_t stride = std::size_t{p->width} * p->colors;
  if (p->width == 0 || p->height == 0 || p->data_size < stride * p->height) return {};
  Image image(p->width, p->height, p->colors);
  std::memcpy(image.mutableData(), p->data, stride * p->height);
  return image;
}

class RawImageSource final : public ImageSource {
 public:
  explicit RawImageSource(std::string path) : path_(std::move(path)) {}

  Image thumbnail(int maxPixelSize) override {
    if (Image embedded = embeddedPreview(maxPixelSize); !embedded.empty()) return embedded;
    return renderedThumbnail(maxPixelSize);
  }

  Image renderedThumbnail(int maxPixelSize) override {
    return scaleDownToFit(develop(maxPixelSize, /*turn=*/true), maxPixelSize);
  }

  Image firstImage() override { return develop(0, /*turn=*/false); }

  int storedOrientation() override {
    Session s;
    return s.open(path_) ? orientationOf(s.raw->imgdata.sizes.flip) : 1;
  }

 private:
  Image embeddedPreview(int maxPixelSize) {
    Session s;
    if (!s.open(path_) || !s.raw->previewIsPlain() || s.raw->unpack_thumb() != LIBRAW_SUCCESS || s.damaged)
      return {};
    int error = 0;
    MemImagePtr thumb(s.raw->dcraw_make_mem_thumb(&error));
    if (!thumb || error != LIBRAW_SUCCESS) return {};
    Image image;
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
      image = decodePreview(thumb->data, thumb->data_size, maxPixelSize);
    } else {
      image = scaleDownToFit(fromBitmap(thumb.get()), maxPixelSize);
    }
    return orientImage(image, orientationOf(s.raw->imgdata.sizes.flip));
  }

  // Demosaics the sensor data; at half size (the cheap shrink-on-load of RAW) when that still
  // leaves `maxPixelSize` on the longer side. 0 means full size.
  Image develop(int maxPixelSize, bool turn) {
    Session s;
    if (!s.open(path_)) return {};
    const auto& sizes = s.raw->imgdata.sizes;
    const long long pixels = static_cast<long long>(sizes.width) * sizes.height;
    if (pixels <= 0 || pixels > kMaxSourcePixels) return {};
    auto& params = s.raw->imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    params.user_flip = turn ? -1 : 0;
    params.half_size = maxPixelSize > 0 && std::max(sizes.width, sizes.height) / 2 >= maxPixelSize ? 1 : 0;
    if (developBytes(s.raw->imgdata, params.half_size != 0) > kDecodeBudgetBytes) return {};
    if (s.raw->unpack() != LIBRAW_SUCCESS || s.damaged) return {};
    if (s.raw->dcraw_process() != LIBRAW_SUCCESS || s.damaged) return {};
    int error = 0;
    MemImagePtr developed(s.raw->dcraw_make_mem_image(&error));
    if (!developed || error != LIBRAW_SUCCESS) return {};
    return fromBitmap(developed.get());
  }

  std::string path_;
};

}  // namespace

bool hasRawExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kRawExtensions.begin(), kRawExtensions.end(), ext) != kRawExtensions.end();
}

std::unique_ptr<ImageSource> openRawSource(const std::string& path) {
  Session s;
  if (!s.open(path)) return nullptr;
  return std::make_unique<RawImageSource>(path);
}

}  // namespace veltrim::imageio::detail
