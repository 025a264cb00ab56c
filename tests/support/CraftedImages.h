#pragma once
// Small image files whose headers claim far more than they hold: what a hostile or damaged photo
// looks like to the loader. Each is a few kilobytes.
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace veltrim::testing {

/// A JPEG of `width` x `height` pixels, progressive (every coefficient is kept until the end)
/// or baseline.
std::string makeJpegOfKind(int width, int height, bool progressive);

/// The JPEG with the size in its frame header replaced: the data after it is the old image's.
std::string withClaimedJpegSize(std::string jpeg, std::uint16_t width, std::uint16_t height);

/// A PNG header claiming `width` x `height` 8-bit RGB pixels, with one short row of data.
std::string pngClaiming(std::uint32_t width, std::uint32_t height);

/// A deflate TIFF of `width` x `height` pixels of `samples` samples of `bits` bits (8 or 16) whose
/// strips of `rowsPerStrip` rows all point at one compressed strip of zeros: a file of a few
/// kilobytes that decodes to the whole image.
std::string tiffWithSharedStrips(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip, int samples = 3,
                                 int bits = 8);

/// A file at `path` of `size` bytes that holds `head` at its start and `tail` at its end and zeros
/// between, sparse: a terabyte costs no disk. Returns the path.
std::string writeSparse(const std::string& path, const std::string& head, long long size, const std::string& tail = {});

/// The start of a JPEG file: the start-of-image marker and a JFIF APP0 segment, nothing after.
std::string jpegStartAndApp0();

/// `pixels` saved as they are in the format of `suffix` (".jpg", ".png", ".tif"): 1 or 2 bands are
/// grey[, alpha], 3 or 4 R, G, B[, alpha], 5 or more R, G, B, alpha and extra bands; 8 or 16 bits.
std::string encodeLayout(const cv::Mat& pixels, const std::string& suffix);

}  // namespace veltrim::testing
