#include "platform/imageio/VipsRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/ImageOps.h"
#include "platform/imageio/ImageSource.h"

namespace veltrim::imageio::detail {
namespace {

// The loaders a photo can need. Everything else under VipsForeignLoad stays blocked: ImageMagick
// (and the delegates it runs), PDF, SVG, OpenSlide, FITS, Matlab, raw dumps, CSV and the like.
constexpr const char* kAllowedLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadWebp",
                                           "VipsForeignLoadTiff", "VipsForeignLoadNsgif", "VipsForeignLoadHeif"};

void ignoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool start() {
  if (VIPS_INIT("veltrim-cli") != 0) {
    throw std::runtime_error(std::string("libvips could not start: ") + vips_error_buffer());
  }
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
  // No decoded pixels may outlive a call: every operation is rebuilt each time.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  // Decoding a JPEG is serial; more libvips workers only add buffers. Measured on a 6000 x 4000
  // JPEG at 1600 pixels: 2 workers load in the same time as 16 with 92 MB peak instead of 218 MB,
  // and up to three photos load at once. VIPS_CONCURRENCY still overrides it.
  if (!g_getenv("VIPS_CONCURRENCY")) vips_concurrency_set(2);
  // libvips reports damaged files as warnings on standard error; the tool keeps standard error
  // for its own messages, and failures come back as return codes.
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), ignoreLog,
                    nullptr);
  return true;
}

}  // namespace

void startVips() {
  static const bool started = start();
  (void)started;
}

void dropVipsError() { vips_error_clear(); }

bool withinDecodeLimits(VipsImage* header, bool storedSize) {
  const long long width = vips_image_get_width(header), height = vips_image_get_height(header);
  if (width <= 0 || height <= 0 || width * height > ImageSource::kMaxSourcePixels) return false;
  const long long pixels = width * height;  // within kMaxSourcePixels: nothing below overflows
  const char* loader = nullptr;
  if (vips_image_get_typeof(header, VIPS_META_LOADER) && vips_image_get_string(header, VIPS_META_LOADER, &loader) != 0)
    loader = nullptr;
  const std::string_view name(loader ? loader : "");
  int interlaced = 0;
  const bool progressive = vips_image_get_typeof(header, "interlaced") &&
                           vips_image_get_int(header, "interlaced", &interlaced) == 0 && interlaced != 0;

  // Readers that decode the whole image before libvips sees a row hold it at the stored size
  // whatever size is asked for, in halves of a sample: libjpeg a 16-bit coefficient per sample of
  // a progressive file (4), libnsgif, libwebp and libpng (interlaced) one buffer (2). Every other
  // reader streams rows into the size asked for. (HEIF files are decoded by HeifReader.)
  const long long halves = progressive && name.starts_with("jpeg")                           ? 4
                           : progressive || name.starts_with("gif") || name.starts_with("webp") ? 2
                                                                                               : 0;
  const long long bands = vips_image_get_bands(header);
  const long long sampleBytes = static_cast<long long>(vips_format_sizeof(vips_image_get_format(header)));
  long long bytes = pixels * bands * sampleBytes * halves / 2;
  // The 8-bit image handed out (grey with alpha becomes RGBA, more than four bands are cut).
  if (storedSize) bytes += pixels * (bands == 2 ? 4 : std::min<long long>(bands, 4));
  return bytes <= ImageSource::kDecodeBudgetBytes;
}

Image decodePreview(const void* bytes, size_t size, int maxPixelSize) {
  startVips();
  // An embedded preview is outside data like the photo: its header claims its size.
  VipsImagePtr header(vips_image_new_from_buffer(bytes, size, kStrictLoad, nullptr));
  if (!header) {
    dropVipsError();
    return {};
  }
  if (!withinDecodeLimits(header.get(), false)) return {};
  header.reset();
  VipsImage* out = nullptr;
  // The preview's own orientation tag, if any, is not the photo's: the caller turns it.
  if (vips_thumbnail_buffer(const_cast<void*>(bytes), size, &out, maxPixelSize, "height", maxPixelSize, "size",
                            VIPS_SIZE_DOWN, "no_rotate", TRUE, "option_string", kStrictLoad, nullptr) != 0) {
    dropVipsError();
    return {};
  }
  VipsImagePtr preview(out);
  return toImage(preview.get());
}

Image toImage(VipsImage* image) {
  g_object_ref(image);
  VipsImagePtr current(image);
  // Each step replaces `current` with its output; false when the step failed.
  const auto apply = [&current](auto&& operation) {
    VipsImage* out = nullptr;
    if (operation(current.get(), &out) != 0) {
      dropVipsError();
      return false;
    }
    current.reset(out);
    return true;
  };
  const auto interpretation = [&current] { return vips_image_get_interpretation(current.get()); };
  const auto grey = [&] {
    return interpretation() == VIPS_INTERPRETATION_B_W || interpretation() == VIPS_INTERPRETATION_GREY16;
  };

  // Colours in sRGB numbers, as the analyses expect; only files with their own profile need it.
  // An unusable profile keeps the file's own numbers.
  if (vips_image_get_typeof(current.get(), VIPS_META_ICC_NAME) && !grey()) {
    apply([](VipsImage* in, VipsImage** out) {
      return vips_icc_transform(in, out, "srgb", "embedded", TRUE, "depth", 8, nullptr);
    });
  }

  const VipsInterpretation target = grey() ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (interpretation() != target && vips_colourspace_issupported(current.get()) &&
      !apply([target](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, target, nullptr); }))
    return {};
  if (vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR &&
      !apply([](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
    return {};

  // Grey with alpha becomes RGBA, which the image type can hold; extra bands are dropped.
  if (vips_image_get_bands(current.get()) == 2 &&
      !apply([](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
      }))
    return {};
  const int extra = vips_image_get_bands(current.get());
  if ((extra == 2 || extra > 4) && !apply([extra](VipsImage* in, VipsImage** out) {
        return vips_extract_band(in, out, 0, "n", extra > 4 ? 4 : 1, nullptr);
      }))
    return {};

  const int width = vips_image_get_width(current.get());
  const int height = vips_image_get_height(current.get());
  const int bands = vips_image_get_bands(current.get());
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(current.get(), &size);
  if (!pixels) {
    dropVipsError();
    return {};
  }
  std::shared_ptr<const std::uint8_t> owner(static_cast<const std::uint8_t*>(pixels),
                                            [](const std::uint8_t* p) { g_free(const_cast<std::uint8_t*>(p)); });
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bands);
  if (width <= 0 || height <= 0 || size != stride * static_cast<size_t>(height)) return {};
  return Image(width, height, bands, stride, owner, owner.get());
}

Image toSrgb(const Image& image, const std::string& icc) {
  startVips();
  // libvips reads packed rows only.
  const std::size_t row = static_cast<std::size_t>(image.width()) * image.channels();
  std::vector<std::uint8_t> packed(row * image.height());
  for (int y = 0; y < image.height(); ++y) std::memcpy(packed.data() + row * y, image.row(y), row);
  VipsImage* wrapped = vips_image_new_from_memory(packed.data(), packed.size(), image.width(), image.height(),
                                                  image.channels(), VIPS_FORMAT_UCHAR);
  if (!wrapped) {
    dropVipsError();
    return image;
  }
  VipsImagePtr tagged(wrapped);
  tagged->Type = VIPS_INTERPRETATION_sRGB;
  vips_image_set_blob_copy(tagged.get(), VIPS_META_ICC_NAME, icc.data(), icc.size());
  Image converted = toImage(tagged.get());  // evaluated here, while `packed` still holds the pixels
  return converted.empty() ? image : converted;
}

Image scaleDownToFit(const Image& image, int maxPixelSize) {
  const int longer = std::max(image.width(), image.height());
  if (image.empty() || longer <= maxPixelSize) return image;
  const double scale = static_cast<double>(maxPixelSize) / longer;
  const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
  return resizeImage(image, std::min(width, maxPixelSize), std::min(height, maxPixelSize), Interpolation::high);
}

}  // namespace veltrim::imageio::detail
