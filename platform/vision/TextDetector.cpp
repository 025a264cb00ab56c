#include "platform/vision/detail/TextDetector.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <opencv2/text.hpp>

#include "platform/diagnostics/LoadFailures.h"

namespace veltrim::vision {

namespace {

constexpr int kWorkingSide = 1024;
constexpr int kMinCharacterHeight = 8;
constexpr int kMinCharactersPerLine = 4;
constexpr float kCharacterProbability = 0.8f;

struct Filters {
  cv::Ptr<cv::text::ERFilter> first, second;
};

// The filters keep scratch state while they run: one pair per thread and folder.
const Filters* filtersFor(const std::string& dir) {
  thread_local std::map<std::string, Filters> mine;
  auto [it, inserted] = mine.try_emplace(dir);
  if (inserted) {
    namespace fs = std::filesystem;
    const fs::path nm1 = fs::path(dir) / "trained_classifierNM1.xml", nm2 = fs::path(dir) / "trained_classifierNM2.xml";
    std::error_code ec;
    if (fs::is_regular_file(nm1, ec) && fs::is_regular_file(nm2, ec)) {
      try {
        // The library's example settings: threshold step 16, regions of 0.015 % to 13 % of the
        // image, first-stage probability 0.2, non-maximum suppression of nested regions.
        it->second.first =
            cv::text::createERFilterNM1(cv::text::loadClassifierNM1(nm1.string()), 16, 0.00015f, 0.13f, 0.2f, true, 0.1f);
        it->second.second = cv::text::createERFilterNM2(cv::text::loadClassifierNM2(nm2.string()), kCharacterProbability);
      } catch (const cv::Exception& e) {
        it->second = Filters{};  // unreadable classifiers: no text is found
        diagnostics::recordLoadFailure(dir, e.what());
      }
    } else {
      diagnostics::recordLoadFailure(dir, "no trained_classifierNM1.xml and trained_classifierNM2.xml");
    }
  }
  return it->second.first && it->second.second ? &it->second : nullptr;
}

// A character and its neighbour in a line: heights within 1.5 times, centres a quarter of a
// height apart at most, a gap of at most 0.8 heights (and hardly any overlap).
bool sameLine(const cv::Rect& a, const cv::Rect& b) {
  const double ha = a.height, hb = b.height, h = std::max(ha, hb);
  if (h > 1.5 * std::min(ha, hb)) return false;
  const double dy = std::abs((a.y + ha / 2) - (b.y + hb / 2));
  if (dy > 0.25 * h) return false;
  const double gap = std::max(a.x, b.x) - std::min(a.x + a.width, b.x + b.width);
  return gap <= 0.8 * h && gap > -0.3 * std::min(a.width, b.width);
}

std::vector<cv::Rect> chainIntoLines(std::vector<cv::Rect> characters, cv::Size size) {
  // Plausible characters only: not tiny, not most of the image, not far wider than tall.
  std::erase_if(characters, [&](const cv::Rect& r) {
    return r.height < kMinCharacterHeight || r.height > size.height / 2 || r.width > 2 * r.height ||
           r.width * 8 < r.height;
  });
  // The same letter comes from several channels and both filters: keep one of each.
  std::sort(characters.begin(), characters.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  std::vector<cv::Rect> unique;
  for (const cv::Rect& c : characters) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const cv::Rect& u) {
      const double inter = (c & u).area();
      return inter > 0.6 * (c.area() + u.area() - inter);
    });
    if (!seen) unique.push_back(c);
  }
  // Connected chains of neighbours.
  std::vector<int> parent(unique.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < unique.size(); ++i)
    for (std::size_t j = i + 1; j < unique.size(); ++j)
      if (sameLine(unique[i], unique[j])) parent[root(static_cast<int>(i))] = root(static_cast<int>(j));
  std::map<int, std::pair<cv::Rect, int>> chains;
  for (std::size_t i = 0; i < unique.size(); ++i) {
    auto [it, inserted] = chains.try_emplace(root(static_cast<int>(i)), unique[i], 0);
    if (!inserted) it->second.first |= unique[i];
    ++it->second.second;
  }
  std::vector<cv::Rect> lines;
  for (const auto& [id, chain] : chains)
    if (chain.second >= kMinCharactersPerLine && chain.first.width > chain.first.height) lines.push_back(chain.first);
  return lines;
}

}  // namespace

std::vector<cv::Rect2d> detectTextRegions(const cv::Mat& rgb, const std::string& classifierDir) {
  if (rgb.cols < 16 || rgb.rows < 16) return {};
  const Filters* filters = filtersFor(classifierDir);
  if (!filters) return {};

  const double scale = std::min(1.0, static_cast<double>(kWorkingSide) / std::max(rgb.cols, rgb.rows));
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  if (scale < 1) cv::resize(bgr, bgr, cv::Size(), scale, scale, cv::INTER_AREA);

  std::vector<cv::Mat> channels;
  // Lightness, hue and saturation, each in both polarities (dark text on light and light on dark):
  // printed lettering differs from its ground in at least one of them.
  cv::Mat hls;
  cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
  cv::split(hls, channels);
  for (std::size_t c = 0, n = channels.size(); c < n; ++c) channels.push_back(255 - channels[c]);

  std::vector<std::vector<cv::text::ERStat>> regions(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    filters->first->run(channels[c], regions[c]);
    filters->second->run(channels[c], regions[c]);
  }
  // The library's own grouping needs code that its Debian build leaves out (it throws "not
  // implemented"), so characters are chained into lines here.
  std::vector<cv::Rect> characters;
  for (const auto& channelRegions : regions)
    for (const cv::text::ERStat& r : channelRegions)
      if (r.parent != nullptr) characters.push_back(r.rect);  // the first region is the whole channel
  std::vector<cv::Rect> lines = chainIntoLines(characters, bgr.size());

  // Lines that overlap are one block of text.
  std::vector<cv::Rect> merged(lines.begin(), lines.end());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < merged.size() && !changed; ++i)
      for (std::size_t j = i + 1; j < merged.size(); ++j)
        if ((merged[i] & merged[j]).area() > 0) {
          merged[i] |= merged[j];
          merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(j));
          changed = true;
          break;
        }
  }
  std::vector<cv::Rect2d> out;
  for (const cv::Rect& r : merged) out.emplace_back(r.x / scale, r.y / scale, r.width / scale, r.height / scale);
  return out;
}

}  // namespace veltrim::vision
