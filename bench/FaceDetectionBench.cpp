// Detection, alignment and embedding of the faces of one 2048-pixel photo, as the face search runs
// it on each new photo.
//
//   build/bench/bench_face_detection
//
// "one face" is the astronaut portrait scaled to 2048 x 2048 (a face of about 380 pixels); "six
// faces" a 2048 x 1365 photo of six copies of it (faces of about 125 pixels). The vision layer is
// the command line's (with the model pack when the build has it installed). The face model is the
// pack's "FaceRecognizer.mlmodelc" when the pack holds one, else the tiny test model (an embedding
// of the mean colour, so the figure is then detection and alignment only): the counter "real_model"
// says which. The argument is OpenCV's thread count (0: its default; 1: the cost while the
// search's four workers keep the cores busy).
#include <benchmark/benchmark.h>

#include <filesystem>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "facesearch/FaceEmbedder.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/ModelFolders.h"

namespace {

using namespace veltrim;
namespace fs = std::filesystem;

cv::Mat astronaut() {
  cv::Mat bgr = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

Image oneFace() {
  const cv::Mat portrait = astronaut();
  if (portrait.empty()) return {};
  cv::Mat scaled;
  cv::resize(portrait, scaled, cv::Size(2048, 2048), 0, 0, cv::INTER_CUBIC);
  return imageFromMat(scaled);
}

Image sixFaces() {
  const cv::Mat portrait = astronaut();
  if (portrait.empty()) return {};
  cv::Mat tile, canvas(1365, 2048, CV_8UC3, cv::Scalar(60, 60, 60));
  cv::resize(portrait, tile, cv::Size(682, 682), 0, 0, cv::INTER_CUBIC);
  for (int i = 0; i < 6; ++i) tile.copyTo(canvas(cv::Rect((i % 3) * 682, (i / 3) * 682, 682, 682)));
  return imageFromMat(canvas);
}

fs::path resources() { return fs::path(VELTRIM_BINARY_DIR) / "Veltrim.lrplugin" / "Resources"; }

fs::path faceModel() {
  const fs::path real = resources() / FaceEmbedder::modelFolderName;
  if (ml::holdsModel(real)) return real;
  return fs::path(VELTRIM_BINARY_DIR) / "tests" / "models" / "face" / "good" / FaceEmbedder::modelFolderName;
}

void detectAndEmbed(benchmark::State& state, Image (*make)()) {
  const Image photo = make();
  if (photo.empty()) {
    state.SkipWithError("sample photo not installed (scripts/setup.sh installs it)");
    return;
  }
  const int previousThreads = cv::getNumThreads();
  if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
  vision::VisionSettings settings;
  if (fs::exists(resources() / "ModelPack.json")) settings.modelPackDir = resources().string();
  const auto vision = vision::createVisionService(settings);
  const fs::path model = faceModel();
  const FaceEmbedder embedder([model] {
    FaceModelSearch search;
    search.envValue = model.string();
    return search;
  });
  std::size_t faces = embedder.detectAndEmbedFaces(*vision, photo).size();  // loads detectors and model
  for (auto _ : state) {
    faces = embedder.detectAndEmbedFaces(*vision, photo).size();
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["real_model"] = model.parent_path() == resources() ? 1 : 0;
  state.counters["model_pack_vision"] = settings.modelPackDir.empty() ? 0 : 1;
  cv::setNumThreads(previousThreads);
}

BENCHMARK_CAPTURE(detectAndEmbed, one_face, oneFace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(detectAndEmbed, six_faces, sixFaces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
