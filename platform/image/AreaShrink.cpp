#include "platform/image/AreaShrink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace veltrim::detail {

namespace {

// The cells one axis of the shrink averages, for destination samples d0..d1-1: for each, the
// source indices and their weights, in the order OpenCV sums them. OpenCV builds its table the
// same way for every sample of the axis (cells of `scale` source pixels, partial pixels at both
// ends, the last cell cut at the source's end); the weights are its, to the bit.
struct AxisCells {
  std::vector<int> first;  // taps of sample d0 + i: [first[i], first[i + 1])
  std::vector<int> index;
  std::vector<float> weight;

  int lowest() const { return index.front(); }
  int highest() const { return index.back(); }
};

AxisCells axisCells(int sourceSize, double scale, int d0, int d1) {
  AxisCells cells;
  for (int d = d0; d < d1; ++d) {
    cells.first.push_back(static_cast<int>(cells.index.size()));
    const double from = d * scale, to = from + scale;
    const double cellWidth = std::min(scale, sourceSize - from);
    int whole0 = static_cast<int>(std::ceil(from)), whole1 = static_cast<int>(std::floor(to));
    whole1 = std::min(whole1, sourceSize - 1);
    whole0 = std::min(whole0, whole1);
    if (whole0 - from > 1e-3) {
      cells.index.push_back(whole0 - 1);
      cells.weight.push_back(static_cast<float>((whole0 - from) / cellWidth));
    }
    for (int s = whole0; s < whole1; ++s) {
      cells.index.push_back(s);
      cells.weight.push_back(static_cast<float>(1.0 / cellWidth));
    }
    if (to - whole1 > 1e-3) {
      cells.index.push_back(whole1);
      cells.weight.push_back(static_cast<float>(std::min(std::min(to - whole1, 1.0), cellWidth) / cellWidth));
    }
  }
  cells.first.push_back(static_cast<int>(cells.index.size()));
  return cells;
}

// The source pixels (x0..x1, y0..y1 inclusive) as the shrink sees them: converted, or one
// channel picked.
cv::Mat prepared(const cv::Mat& source, int x0, int x1, int y0, int y1, int convert, int channel) {
  const cv::Mat part = source(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
  cv::Mat out;
  if (convert != -1) {
    cv::cvtColor(part, out, convert);
  } else if (channel != -1) {
    cv::extractChannel(part, out, channel);
  } else {
    out = part;
  }
  return out;
}

}  // namespace

void areaShrinkRegion(const cv::Mat& source, cv::Mat& out, const cv::Rect& region, int convert, int channel) {
  CV_Assert(source.depth() == CV_8U && out.depth() == CV_8U && out.cols <= source.cols && out.rows <= source.rows);
  CV_Assert(region.x >= 0 && region.y >= 0 && region.x + region.width <= out.cols &&
            region.y + region.height <= out.rows);
  if (region.empty()) return;
  const int cn = out.channels();
  // cv::resize's own factors: the inverse of the size ratio, inverted.
  const double scaleX = 1. / (static_cast<double>(out.cols) / source.cols);
  const double scaleY = 1. / (static_cast<double>(out.rows) / source.rows);
  const int wholeX = cv::saturate_cast<int>(scaleX), wholeY = cv::saturate_cast<int>(scaleY);

  if (std::abs(scaleX - wholeX) < DBL_EPSILON && std::abs(scaleY - wholeY) < DBL_EPSILON) {
    // Whole factors: OpenCV averages blocks of wholeX x wholeY pixels, each on its own, so the
    // blocks of the region shrunk alone are the same blocks.
    const cv::Mat blocks =
        prepared(source, region.x * wholeX, (region.x + region.width) * wholeX - 1, region.y * wholeY,
                 (region.y + region.height) * wholeY - 1, convert, channel);
    cv::Mat shrunk;
    cv::resize(blocks, shrunk, region.size(), 0, 0, cv::INTER_AREA);
    shrunk.copyTo(out(region));
    return;
  }

  const AxisCells xs = axisCells(source.cols, scaleX, region.x, region.x + region.width);
  const AxisCells ys = axisCells(source.rows, scaleY, region.y, region.y + region.height);
  const cv::Mat pixels = prepared(source, xs.lowest(), xs.highest(), ys.lowest(), ys.highest(), convert, channel);
  CV_Assert(pixels.channels() == cn);
  const int ox = xs.lowest(), oy = ys.lowest();

  // As OpenCV sums: each source row across its cells first, then the rows, in float.
  std::vector<float> row(static_cast<std::size_t>(region.width) * cn), sum(row.size());
  for (int dy = 0; dy < region.height; ++dy) {
    std::fill(sum.begin(), sum.end(), 0.f);
    for (int j = ys.first[dy]; j < ys.first[dy + 1]; ++j) {
      const std::uint8_t* s = pixels.ptr<std::uint8_t>(ys.index[j] - oy);
      const float beta = ys.weight[j];
      for (int dx = 0; dx < region.width; ++dx) {
        float* r = &row[static_cast<std::size_t>(dx) * cn];
        for (int c = 0; c < cn; ++c) r[c] = 0.f;
        for (int k = xs.first[dx]; k < xs.first[dx + 1]; ++k) {
          const std::uint8_t* p = s + static_cast<std::size_t>(xs.index[k] - ox) * cn;
          const float alpha = xs.weight[k];
          for (int c = 0; c < cn; ++c) r[c] += p[c] * alpha;
        }
      }
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += beta * row[i];
    }
    std::uint8_t* d = out.ptr<std::uint8_t>(region.y + dy) + static_cast<std::size_t>(region.x) * cn;
    for (std::size_t i = 0; i < sum.size(); ++i) d[i] = cv::saturate_cast<std::uint8_t>(sum[i]);
  }
}

}  // namespace veltrim::detail
