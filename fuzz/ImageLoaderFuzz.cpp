// The image loader on any file. The first byte picks how the file is met: bit 0 gives it a RAW
// file name (so LibRaw reads it instead of the signature's reader), bits 1-2 the size asked for.
// The rest is the file. Loading may refuse with an ImageLoadError; it must never crash, leak, hang
// or hand back a broken image. What it hands back then goes through the steps of a photo's
// analysis that need no model: every conversion, scale and draw they make of a decoded photo
// (grey, grey with alpha, RGBA, extra bands all arrive here in their own layouts).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vips/vips.h>

#include "analysis/CheckinDeepFaceAnalyzer.h"
#include "analysis/FaceAnalyzer.h"
#include "analysis/FaceRegions.h"
#include "analysis/SportsYOLODetector.h"
#include "fuzz/FuzzFile.h"
#include "imaging/ImageLoader.h"

// glib 2.74 keeps a 2032-byte slice cache per thread (calloc'd through g_malloc0) and loses it
// when one of libvips' worker threads ends after idling: about one per thread ended, whatever the
// input. Nothing of libvips or of ours is allocated through that function alone; libvips' own
// objects and buffers are counted after every input below.
extern "C" const char* __lsan_default_suppressions() { return "leak:^g_malloc0$\n"; }

namespace {

const veltrim::fuzzing::ScratchCleanup cleanup;

// What libvips holds: its live objects (images, sources, operations) and open files. (Its pixel
// buffers are not counted: each thread keeps a few for reuse. A lost one is the leak checker's.)
struct VipsHoldings {
  long objects = 0;
  int files = 0;
  bool operator==(const VipsHoldings&) const = default;
};

VipsHoldings holdings() {
  VipsHoldings h;
  vips_object_map(
      [](void*, void* count, void*) -> void* {
        ++*static_cast<long*>(count);
        return nullptr;
      },
      &h.objects, nullptr);
  h.files = vips_tracked_get_files();
  return h;
}

constexpr int kSizes[] = {0, 700, 1600, 2400};

// Reads every pixel byte, so that the sanitizers see a buffer shorter than the image claims.
unsigned checksum(const veltrim::Image& image) {
  unsigned sum = 0;
  const std::size_t row = static_cast<std::size_t>(image.width()) * image.channels();
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* p = image.data() + static_cast<std::size_t>(y) * image.stride();
    for (std::size_t i = 0; i < row; ++i) sum += p[i];
  }
  return sum;
}

// The thumbnail sizes asked for are at most 2400 pixels; a larger image is the stored-image
// fallback of a crafted header, whose analysis would only cost time per input.
constexpr long long kMaxAnalysedPixels = 2400LL * 2400;

void analyse(const veltrim::Image& image) {
  using namespace veltrim;
  if (static_cast<long long>(image.width()) * image.height() > kMaxAnalysedPixels) return;
  const vision::VisionRect face{0.3, 0.4, 0.25, 0.3};
  volatile double sink = FaceAnalyzer::computeSharpnessScore(image, {}) +
                         FaceAnalyzer::computeSharpnessScore(image, {face}) +
                         FaceAnalyzer::measureSafeBackdropRollAngle(image) +
                         static_cast<double>(FaceAnalyzer::outfitHistogram(image, {face}).size());
  if (const auto letterbox = SportsYOLODetector::makeLetterbox640(image)) sink = sink + checksum(letterbox->image);
  sink = sink + checksum(CheckinDeepFaceAnalyzer::extractAlignedSquareFace(image, face, 0.2, 1.6, 192));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrim;
  if (size == 0) return 0;
  const bool raw = (data[0] & 1) != 0;
  const int maxPixelSize = kSizes[(data[0] >> 1) & 3];
  const VipsHoldings before = holdings();
  const std::string path = fuzzing::writeScratch(raw ? "photo.dng" : "photo",
                                                 std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    const Image image = ImageLoader::loadOrientedImage(path, maxPixelSize);
    if (image.empty() || image.width() <= 0 || image.height() <= 0) std::abort();
    if (image.channels() != 1 && image.channels() != 3 && image.channels() != 4) std::abort();
    if (image.stride() < static_cast<std::size_t>(image.width()) * image.channels()) std::abort();
    volatile unsigned sum = checksum(image);
    (void)sum;
    analyse(image);
  } catch (const ImageLoadError& e) {
    // The file is there: it is refused as unreadable, never as missing, and the text names it.
    if (e.kind() == ImageLoadError::Kind::fileNotFound || e.path() != path) std::abort();
    const std::string_view text(e.what());
    if (text.size() < path.size() || text.substr(text.size() - path.size()) != path) std::abort();
  }
  // Every image, source and buffer of the call is released when it returns.
  if (holdings() != before) std::abort();
  return 0;
}
