#include "platform/imageio/FileSignature.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace veltrim::imageio::detail {
namespace {

bool startsWith(std::string_view head, std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; }

// Reads forwards through a file in blocks; -1 at the end or on a read error.
class ByteReader {
 public:
  ByteReader(int fd, long long size, long long at) : fd_(fd), size_(size), pos_(at) {}

  long long position() const { return pos_; }
  void skip(long long bytes) { pos_ = std::min(size_, pos_ + bytes); }
  int next() {
    if (pos_ >= size_) return -1;
    if (pos_ < start_ || pos_ >= start_ + static_cast<long long>(filled_)) {
      ssize_t got;
      do {
        got = ::pread(fd_, block_.data(), block_.size(), pos_);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return -1;
      start_ = pos_;
      filled_ = static_cast<std::size_t>(got);
    }
    return block_[static_cast<std::size_t>(pos_++ - start_)];
  }

 private:
  int fd_;
  long long size_;
  long long pos_;
  std::array<std::uint8_t, 1 << 16> block_{};
  long long start_ = 0;
  std::size_t filled_ = 0;
};

// Where the segments before the first scan end, or `size` when they reach a scan, the end of
// the image or a segment libjpeg refuses by itself.
long long endOfHeaderSegments(int fd, long long size) {
  ByteReader in(fd, size, 2);  // after the start of image
  for (;;) {
    const long long gapStart = in.position();
    int marker = 0;
    while (marker == 0) {
      const int b = in.next();
      if (b < 0) return size;
      if (b == 0xFF) {
        int m;
        do m = in.next();
        while (m == 0xFF);  // fill bytes before a marker are allowed
        if (m < 0) return size;
        marker = m;  // 0xFF 0x00 is no marker: still extraneous
      }
      if (in.position() - gapStart > kMaxJpegExtraneousBytes + 2) return gapStart;
    }
    if (marker == 0xDA || marker == 0xD9) return size;       // a scan follows, or the end of the image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
    const int high = in.next(), low = in.next();
    if (high < 0 || low < 0) return size;
    const int length = high << 8 | low;
    if (length < 2) return size;
    in.skip(length - 2);
  }
}

// Where the last stretch of stored data ends: the holes of a sparse file are zeros that need no
// reading. `size` when the file system does not say.
long long endOfStoredData(int fd, long long size) {
  long long at = 0, end = 0;
  for (int extents = 0; extents < 1024 && at < size; ++extents) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) return errno == ENXIO ? end : size;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return size;
    at = end = hole;
  }
  return at < size ? size : std::min(end, size);
}

// After the last byte that is neither 0x00 nor 0xFF.
long long endBeforeFillTail(int fd, long long size) {
  std::vector<std::uint8_t> block(1 << 20);
  long long end = endOfStoredData(fd, size);
  while (end > 0) {
    const long long start = std::max(0LL, end - static_cast<long long>(block.size()));
    const std::size_t want = static_cast<std::size_t>(end - start);
    ssize_t got;
    do {
      got = ::pread(fd, block.data(), want, start);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(want)) return size;  // unreadable: libjpeg will say so
    for (std::size_t i = want; i > 0; --i)
      if (block[i - 1] != 0x00 && block[i - 1] != 0xFF) return start + static_cast<long long>(i);
    end = start;
  }
  return 0;
}

}  // namespace

std::optional<FileFormat> formatOfSignature(std::string_view head) {
  using namespace std::string_view_literals;
  if (startsWith(head, "\xFF\xD8"sv)) return FileFormat::jpeg;
  if (startsWith(head, "\x89PNG\r\n\x1A\n"sv)) return FileFormat::png;
  if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
      startsWith(head, "MM\0+"sv))
    return FileFormat::tiff;
  if (startsWith(head, "RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv) return FileFormat::webp;
  if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv)) return FileFormat::gif;
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp"sv) return FileFormat::heif;
  return std::nullopt;
}

const char* loaderNickname(FileFormat format) {
  switch (format) {
    case FileFormat::jpeg:
      return "jpegload_source";
    case FileFormat::png:
      return "pngload_source";
    case FileFormat::tiff:
      return "tiffload_source";
    case FileFormat::webp:
      return "webpload_source";
    case FileFormat::gif:
      return "gifload_source";
    case FileFormat::heif:
      return "heifload_source";
  }
  return "";
}

long long maxFileBytes(FileFormat format) {
  constexpr long long MiB = 1LL << 20;
  switch (format) {
    // A 256-megapixel JPEG at the highest quality is well below; the largest camera files are
    // under 100 MB.
    case FileFormat::jpeg:
      return 256 * MiB;
    // 256 megapixels of 16-bit RGBA stored uncompressed is 2 GiB.
    case FileFormat::png:
      return 2048 * MiB;
    // The same, with room for a second page or a pyramid; classic TIFF cannot address more.
    case FileFormat::tiff:
      return 4096 * MiB;
    // WebP and GIF readers take the whole file into memory; neither holds more than about
    // 16384 x 16384 pixels that a photo would use.
    case FileFormat::webp:
    case FileFormat::gif:
      return 256 * MiB;
    // Phones store 200-megapixel HEIF files in well under 100 MB.
    case FileFormat::heif:
      return 512 * MiB;
  }
  return 0;
}

long long jpegReadableBytes(int fd, long long size) {
  return std::min(endOfHeaderSegments(fd, size), endBeforeFillTail(fd, size));
}

}  // namespace veltrim::imageio::detail
