#include "platform/imageio/FileSignature.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>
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

struct HeaderWalk {
  long long end;          ///< where the readable part ends, or the file's size
  long long samples = 0;  ///< width x height x components of the frame, 0 when none was read
};

bool isFrameHeader(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments before the first scan: where they end (or `size` when they reach a scan, the end
// of the image or a segment libjpeg refuses by itself) and the frame's size.
HeaderWalk walkHeaderSegments(int fd, long long size) {
  ByteReader in(fd, size, 2);  // after the start of image
  HeaderWalk walk{size};
  for (;;) {
    const long long gapStart = in.position();
    int marker = 0;
    while (marker == 0) {
      const int b = in.next();
      if (b < 0) return walk;
      if (b == 0xFF) {
        int m;
        do m = in.next();
        while (m == 0xFF);  // fill bytes before a marker are allowed
        if (m < 0) return walk;
        marker = m;  // 0xFF 0x00 is no marker: still extraneous
      }
      if (in.position() - gapStart > kMaxJpegExtraneousBytes + 2) {
        walk.end = gapStart;
        return walk;
      }
    }
    if (marker == 0xDA || marker == 0xD9) return walk;  // a scan follows, or the end of the image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
    const int high = in.next(), low = in.next();
    if (high < 0 || low < 0) return walk;
    const int length = high << 8 | low;
    if (length < 2) return walk;
    if (isFrameHeader(marker) && length >= 8) {
      in.next();  // sample precision
      const int h1 = in.next(), h0 = in.next(), w1 = in.next(), w0 = in.next(), components = in.next();
      if (components < 0) return walk;
      walk.samples = static_cast<long long>(h1 << 8 | h0) * (w1 << 8 | w0) * components;
      in.skip(length - 8);
    } else {
      in.skip(length - 2);
    }
  }
}

// The stretches of the file that hold stored data, in order: the holes of a sparse file are
// zeros that need no reading. The whole file when the file system does not say.
std::vector<std::pair<long long, long long>> storedExtents(int fd, long long size) {
  std::vector<std::pair<long long, long long>> extents;
  long long at = 0;
  while (at < size) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;
      return {{0, size}};
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || extents.size() >= 1024) return {{0, size}};
    extents.emplace_back(data, std::min<long long>(hole, size));
    at = hole;
  }
  return extents;
}

// Calls `visit(block, start, length)` on the stored data before `end`, last block first, until
// it returns a position (>= 0), which is returned; -1 when it never does. Blocks overlap by one
// byte, so that a pair of bytes is always seen whole.
template <class Visit>
long long scanBackwards(int fd, const std::vector<std::pair<long long, long long>>& extents, long long end,
                        Visit visit) {
  std::vector<std::uint8_t> block(1 << 20);
  for (auto it = extents.rbegin(); it != extents.rend(); ++it) {
    long long stop = std::min(end, it->second);
    while (stop > it->first) {
      const long long start = std::max(it->first, stop - static_cast<long long>(block.size()));
      const std::size_t want = static_cast<std::size_t>(std::min(stop + 1, it->second) - start);
      ssize_t got;
      do {
        got = ::pread(fd, block.data(), want, start);
      } while (got < 0 && errno == EINTR);
      if (got != static_cast<ssize_t>(want)) return -2;  // unreadable: libjpeg will say so
      if (const long long found = visit(block.data(), start, want); found >= 0) return found;
      stop = start;
    }
  }
  return -1;
}

bool isMarkerCode(std::uint8_t m) { return m == 0x01 || m >= 0xC0; }  // 0xFF itself is fill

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
  const HeaderWalk walk = walkHeaderSegments(fd, size);
  const auto extents = storedExtents(fd, size);
  const long long dataEnd = scanBackwards(fd, extents, size, [](const std::uint8_t* p, long long start, std::size_t n) {
    for (std::size_t i = n; i > 0; --i)
      if (p[i - 1] != 0x00 && p[i - 1] != 0xFF) return start + static_cast<long long>(i);
    return -1LL;
  });
  if (dataEnd == -2) return walk.end;
  const long long end = std::min(walk.end, std::max(dataEnd, 0LL));
  if (walk.samples == 0) return end;

  // Past the last marker only the data of one scan can follow: a scan of the whole frame at the
  // highest quality takes under 1.4 bytes a sample (uniform noise, no subsampling).
  const long long marker = scanBackwards(fd, extents, end, [](const std::uint8_t* p, long long start, std::size_t n) {
    for (std::size_t i = n; i > 1; --i)
      if (p[i - 2] == 0xFF && isMarkerCode(p[i - 1])) return start + static_cast<long long>(i) - 2;
    return -1LL;
  });
  std::uint8_t code = 0;
  if (marker < 0 || ::pread(fd, &code, 1, marker + 1) != 1 || code == 0xD9) return end;
  return std::min(end, marker + 2 + kMaxJpegScanBytesPerSample * walk.samples + (1LL << 20));
}

}  // namespace veltrim::imageio::detail
