#pragma once
// OpenCV's area shrink (cv::resize with INTER_AREA to a smaller size) computed for a part of the
// result only, pixel for pixel what the whole resize gives there. A drawing of a small region
// (a face cut out of a photo) reads a few hundred pixels of a shrink the size of the photo.
#include <opencv2/core.hpp>

namespace veltrim::detail {

/// Writes into `out`, a matrix of the whole shrunk size (`out.size()`, smaller than `source` on
/// at least one side, never larger) and `source`'s type, the shrink of `source` inside `region`
/// (a rectangle of `out`); the rest of `out` is left as it is. `convert`, when not -1, is a
/// cv::cvtColor code applied to the source pixels first (as if the whole source had been
/// converted), and `channel`, when not -1, picks one channel of the source instead.
void areaShrinkRegion(const cv::Mat& source, cv::Mat& out, const cv::Rect& region, int convert = -1,
                      int channel = -1);

}  // namespace veltrim::detail
