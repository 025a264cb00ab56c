#pragma once
// What a photo file is, from its own first bytes, and how much of it a decode may read (internal
// to platform/imageio). The reader is chosen here, never by asking every libvips loader in turn:
// some of those tests read a whole file looking for a line end, and a file is read at about
// 100 MB/s that way.
#include <optional>
#include <string_view>

namespace veltrim::imageio::detail {

enum class FileFormat { jpeg, png, tiff, webp, gif, heif };

/// The format whose signature `head` (the file's first bytes, up to 16) starts with: JPEG's
/// start of image, PNG's eight bytes, TIFF's and BigTIFF's byte order and version, WebP's RIFF
/// form, GIF's version, an ISO media file's "ftyp" box (HEIF, AVIF; libheif's test decides).
std::optional<FileFormat> formatOfSignature(std::string_view head);

/// The libvips loader of the format, as its nickname ("jpegload_source").
const char* loaderNickname(FileFormat format);

/// The largest file of the format read at all: beyond any photo within ImageSource's pixel cap,
/// so that a huge file (a sparse one, a disk image named .jpg) is refused before a byte of it is
/// decoded.
long long maxFileBytes(FileFormat format);

/// How much of the JPEG file open on `fd` (of `size` bytes) libjpeg may read. libjpeg skips any
/// bytes that are not a marker, looking for the next one, through the whole file: the readable
/// part ends where the segments before the first scan give way to more than
/// kMaxJpegExtraneousBytes of such bytes; before a run of zero or 0xFF bytes that reaches the
/// end of the file (a preallocated or erased tail: no image data ends that way, every JPEG ends
/// with its end-of-image marker); and, unless the last marker is the end of the image, at most
/// one scan of the frame after it (kMaxJpegScanBytesPerSample). `size` when the file is read
/// through to its end.
long long jpegReadableBytes(int fd, long long size);

/// Bytes between two segments that libjpeg would skip as "extraneous" before giving up on the
/// file: encoders leave none, a few damaged files a handful.
inline constexpr long long kMaxJpegExtraneousBytes = 1 << 20;

/// What one scan may hold per sample of its frame (width x height x components), three times
/// the most measured.
inline constexpr long long kMaxJpegScanBytesPerSample = 4;

}  // namespace veltrim::imageio::detail
