#include "platform/vision/detail/PackFaceDetector.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "platform/diagnostics/LoadFailures.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/ImageTensor.h"
#include "platform/ml/ModelError.h"
#include "platform/mlpack/BlazeFaceDecoder.h"

namespace veltrim::vision {

namespace {

constexpr int kFrontSize = 128;
constexpr int kBackSize = 256;
// Scores below these are mostly background; MediaPipe's own detectors cut at 0.5.
constexpr float kMinScore = 0.6f;
constexpr float kMaxIoU = 0.3f;
// A box holding most of a smaller one is the same face seen twice (a second box up to twice
// the face's size around it scored 0.61..0.67 and stayed beside it at an IoU just under 0.3).
constexpr float kMaxCover = 0.7f;
// A box is looked at again on a square this many times its size: the face then fills a third
// of the short-range network's input, the size it sees faces best at.
constexpr double kConfirmView = 3;
// Tiles: a grid of 3 x 3 with a third of a tile of overlap, so that a face on a seam is whole in
// one tile; the long-range network then finds faces down to about 3 % of the image's side (a
// group of eight across the frame; with 2 x 2 tiles a quarter of those were missed).
constexpr int kTiles = 3;
constexpr double kTileOverlap = 1.0 / 3;
// On the whole image the long-range network places faces under this many of its input pixels
// poorly: in groups, boxes half a face beside the face (scores up to 0.7), which the tiles'
// well-placed box of the same face does not overlap enough to suppress. The tiles see such
// faces 2.3 times larger.
constexpr double kMinWholeViewFace = 12;

// One square view of the image (its region `area`, letterboxed) through one network. With
// `tile`, faces cut by an edge of the area inside the image are left to the neighbouring tile.
void detectIn(const ml::Network& network, int size, const cv::Mat& rgb, const cv::Rect2d& area, bool tile,
              std::vector<PackFace>& out, double minInputFace = 0) {
  const double scale = size / std::max(area.width, area.height);
  const double padX = (size - area.width * scale) / 2;
  const double padY = (size - area.height * scale) / 2;
  const cv::Mat toInput = (cv::Mat_<double>(2, 3) << scale, 0, padX - area.x * scale, 0, scale, padY - area.y * scale);
  cv::Mat input;
  cv::warpAffine(rgb, input, toInput, cv::Size(size, size), scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  ml::ImageTensorFormat format;  // NHWC in -1..1
  format.layout = ml::TensorLayout::NHWC;
  format.scale = 2.0 / 255;
  format.mean = {1, 1, 1};
  const auto outputs = network.run({{network.graph().inputs.front().name, ml::imageToTensor(imageFromMat(input), format)}});
  auto values = [&](const char* name, std::size_t count) {
    auto it = outputs.find(name);
    if (it == outputs.end() || it->second.count() != count)
      throw ml::PredictionError(network.name() + ": output " + name + " missing or of another size");
    return it->second.data();
  };
  using namespace mlpack;
  const auto faces = decodeBlazeFace(values("Identity:0", kBlazeFaceFineAnchors),
                                     values("Identity_2:0", kBlazeFaceFineAnchors * kBlazeFaceValues),
                                     values("Identity_1:0", kBlazeFaceCoarseAnchors),
                                     values("Identity_3:0", kBlazeFaceCoarseAnchors * kBlazeFaceValues), size, kMinScore,
                                     kMaxIoU);
  auto back = [&](double fx, double fy) { return cv::Point2d((fx * size - padX) / scale + area.x, (fy * size - padY) / scale + area.y); };
  for (const auto& f : faces) {
    if (std::max(f.box.right - f.box.left, f.box.bottom - f.box.top) * size < minInputFace) continue;
    PackFace face;
    face.score = f.score;
    const cv::Point2d tl = back(f.box.left, f.box.top), br = back(f.box.right, f.box.bottom);
    face.box = cv::Rect2d(tl, br);
    if (tile) {
      constexpr double kEdge = 2;
      const bool cut = (tl.x < area.x + kEdge && area.x > 0) || (tl.y < area.y + kEdge && area.y > 0) ||
                       (br.x > area.br().x - kEdge && area.br().x < rgb.cols - 1) ||
                       (br.y > area.br().y - kEdge && area.br().y < rgb.rows - 1);
      if (cut) continue;
    }
    for (int k = 0; k < 6; ++k) face.keypoints[k] = back(f.keypoints[k].x, f.keypoints[k].y);
    out.push_back(face);
  }
}

}  // namespace

std::shared_ptr<const PackFaceDetector> PackFaceDetector::load(const std::filesystem::path& folder) {
  try {
    return std::shared_ptr<const PackFaceDetector>(
        new PackFaceDetector(ml::Network::fromFile(folder / "model.onnx"), ml::Network::fromFile(folder / "back.onnx")));
  } catch (const ml::ModelError& e) {
    diagnostics::recordLoadFailure(folder.string(), e.what());
    return nullptr;  // without the pack's detector the vision layer keeps to its own
  }
}

std::vector<PackFace> PackFaceDetector::detect(const cv::Mat& rgb) const {
  std::vector<PackFace> found;
  if (rgb.empty()) return found;
  const cv::Rect2d whole(0, 0, rgb.cols, rgb.rows);
  detectIn(*front_, kFrontSize, rgb, whole, false, found);
  detectIn(*back_, kBackSize, rgb, whole, false, found, kMinWholeViewFace);
  const double tileW = rgb.cols / (kTiles - (kTiles - 1) * kTileOverlap);
  const double tileH = rgb.rows / (kTiles - (kTiles - 1) * kTileOverlap);
  for (int ty = 0; ty < kTiles; ++ty)
    for (int tx = 0; tx < kTiles; ++tx)
      detectIn(*back_, kBackSize, rgb,
               cv::Rect2d(tx * tileW * (1 - kTileOverlap), ty * tileH * (1 - kTileOverlap), tileW, tileH), true, found);
  // One face seen in several views keeps its best view.
  const std::size_t count = found.size();
  return mlpack::suppressOverlaps(
      std::move(found), kMaxIoU, count, [](const PackFace& f) { return static_cast<float>(f.score); },
      [&](const PackFace& f) {
        return mlpack::Box{static_cast<float>(f.box.x), static_cast<float>(f.box.y),
                           static_cast<float>(f.box.x + f.box.width), static_cast<float>(f.box.y + f.box.height)};
      },
      [](const PackFace&) { return 0; }, kMaxCover);
}

double PackFaceDetector::confirm(const cv::Mat& rgb, const cv::Rect2d& box) const {
  const double side = std::max(box.width, box.height);
  if (rgb.empty() || !(side >= 4)) return 0;
  const cv::Point2d centre(box.x + box.width / 2, box.y + box.height / 2);
  const double view = kConfirmView * side;
  std::vector<PackFace> found;
  detectIn(*front_, kFrontSize, rgb, cv::Rect2d(centre.x - view / 2, centre.y - view / 2, view, view), false, found);
  double best = 0;
  for (const PackFace& f : found) {
    const double size = std::max(f.box.width, f.box.height) / side;
    if (box.contains(cv::Point2d(f.box.x + f.box.width / 2, f.box.y + f.box.height / 2)) && size > 0.5 && size < 2)
      best = std::max(best, f.score);
  }
  return best;
}

}  // namespace veltrim::vision
