// The scene analysis of one sports photo at the crop pipeline's analysis size (1800 pixels on the
// longer side): with the model pack (detector, poses, pack faces) and on the Debian-only stack
// (no detector; dlib and OpenCV faces, no body poses), and two analyses at once as the crop
// pipeline's window of two runs them, with the heap's peak growth over the run.
//   build/bench/bench_scene_analysis
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "bench/GeneratedPhotos.h"
#include "imaging/ImageLoader.h"
#include "platform/image/ImageMat.h"
#include "sports/scene/SportsSubjectAnalyzer.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(VELTRIM_BINARY_DIR) / "Veltrim.lrplugin" / "Resources";
constexpr const char* kKite = "/usr/share/darknet/data/kite.jpg";

/// The photo scaled so that its longer side is 1800 pixels; empty when it is not installed.
Image photo1800(const std::string& path) {
  if (!fs::exists(path)) return {};
  const Image original = ImageLoader::loadOrientedImage(path, 4096);
  const cv::Mat loaded = matView(original);
  const double s = 1800.0 / std::max(loaded.cols, loaded.rows);
  cv::Mat out;
  cv::resize(loaded, out, cv::Size(), s, s, cv::INTER_CUBIC);
  return imageFromMat(out);
}

const AnalysisServices& packServices() {
  static const AnalysisServices services = AnalysisServices::real(
      [](const std::string& name, const std::string&) -> std::optional<fs::path> { return kResources / name; });
  return services;
}

const AnalysisServices& debianServices() {
  static const AnalysisServices services = [] {
    vision::VisionSettings settings;
    settings.useModelPack = false;
    return AnalysisServices::real([](const std::string&, const std::string&) { return std::optional<fs::path>{}; },
                                  settings);
  }();
  return services;
}

SportsSubjectConfig duel() {
  SportsSubjectConfig c;
  c.subjectMode = SportsSubjectMode::actionDuel;
  return c;
}

bool ready(benchmark::State& state, const Image& image, bool pack) {
  if (image.empty()) {
    state.SkipWithError("sample photo not installed");
    return false;
  }
  if (pack && !fs::exists(kResources / "ModelPack.json")) {
    state.SkipWithError("model pack not installed: scripts/setup.sh builds it");
    return false;
  }
  return true;
}

void analyzeOne(benchmark::State& state, const std::string& path, bool pack) {
  const Image image = photo1800(path);
  if (!ready(state, image, pack)) return;
  const AnalysisServices& services = pack ? packServices() : debianServices();
  SportsSubjectAnalyzer::analyze(image, duel(), {}, services);  // models load outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(SportsSubjectAnalyzer::analyze(image, duel(), {}, services));
}

void BM_analyzeFootball_pack(benchmark::State& state) { analyzeOne(state, bench::footballPhoto(), true); }
void BM_analyzeFootball_debianOnly(benchmark::State& state) { analyzeOne(state, bench::footballPhoto(), false); }
void BM_analyzeKite_pack(benchmark::State& state) { analyzeOne(state, kKite, true); }
void BM_analyzeKite_debianOnly(benchmark::State& state) { analyzeOne(state, kKite, false); }
BENCHMARK(BM_analyzeFootball_pack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_analyzeFootball_debianOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_analyzeKite_pack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_analyzeKite_debianOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The parts of one analysis of the football photo with the model pack: the vision pass alone, the
/// detector alone, and the analysis's own steps (players, balls, turf, subject, focus) with the
/// vision and detector answers replayed.
void BM_footballParts_pack(benchmark::State& state) {
  const Image image = photo1800(bench::footballPhoto());
  if (!ready(state, image, true)) return;
  const AnalysisServices& services = packServices();
  const int part = static_cast<int>(state.range(0));
  vision::VisionRequest request;
  request.humanRectangles = request.humanBodyPose = request.faceRectangles = request.faceCaptureQuality =
      request.attentionSaliency = true;
  const vision::VisionResults seen = services.vision->perform(image, request);
  const SportsYOLOScene detected = services.people->analyze(image, true, true);
  SportsSubjectAnalyzer::ScenePerception replayed = SportsSubjectAnalyzer::ScenePerception::real(services);
  replayed.vision = [&](const Image&, const vision::VisionRequest&) { return seen; };
  replayed.detector = [&](const Image&) { return detected; };
  for (auto _ : state) {
    if (part == 0) benchmark::DoNotOptimize(services.vision->perform(image, request));
    if (part == 1) benchmark::DoNotOptimize(services.people->analyze(image, true, true));
    if (part == 2) benchmark::DoNotOptimize(SportsSubjectAnalyzer::analyze(image, duel(), {}, replayed));
  }
  state.SetLabel(part == 0 ? "vision pass" : part == 1 ? "detector" : "own steps");
}
BENCHMARK(BM_footballParts_pack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

/// Two photos analysed at once; "peakHeapMB" is the largest growth of the heap in use over the
/// heap before the pair, sampled every millisecond.
void twoAtOnce(benchmark::State& state, bool pack) {
  const Image football = photo1800(bench::footballPhoto()), kite = photo1800(kKite);
  if (!ready(state, football, pack) || !ready(state, kite, pack)) return;
  const AnalysisServices& services = pack ? packServices() : debianServices();
  SportsSubjectAnalyzer::analyze(football, duel(), {}, services);
  double peak = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    std::atomic<bool> done{false};
    std::size_t highest = before;
    std::thread sampler([&] {
      while (!done.load()) {
        highest = std::max(highest, heapInUse());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::thread a([&] { benchmark::DoNotOptimize(SportsSubjectAnalyzer::analyze(football, duel(), {}, services)); });
    std::thread b([&] { benchmark::DoNotOptimize(SportsSubjectAnalyzer::analyze(kite, duel(), {}, services)); });
    a.join();
    b.join();
    done = true;
    sampler.join();
    peak = std::max(peak, static_cast<double>(highest - before) / (1024.0 * 1024.0));
  }
  state.counters["peakHeapMB"] = peak;
}

void BM_twoAtOnce_pack(benchmark::State& state) { twoAtOnce(state, true); }
void BM_twoAtOnce_debianOnly(benchmark::State& state) { twoAtOnce(state, false); }
BENCHMARK(BM_twoAtOnce_pack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_twoAtOnce_debianOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltrim
