// An auto-crop of camera-sized sports photos by the built tool, as the plug-in runs it.
//
//   build/bench/bench_auto_crop
//
// The photos are 50 JPEGs of 6000 x 4000 (24 megapixels, with sensor noise so that they are about
// the size of camera files), each of one player cut from a public-domain photo and stood on a
// generated pitch, placed and sized at random, 3 s apart (scripts/make_sports_photos.py
// --count). They are made once into build/bench-data/auto-crop-24mp and kept there. The request
// keeps the script's settings: the style profile's default, the focus gate admitting every grade,
// bursts on (each photo its own), analysis at 1600 pixels, maxConcurrency 4 (so two at a time).
//
// autoCrop runs the tool as the plug-in does (two analyses at once, its own threads);
// autoCropOneCore holds it to one processor, which measures the work itself.
//
// Counters: photos_per_s (wall), cpu_s_per_photo (the tool's processor time, user and system),
// cores_busy (processor time over wall time), peak_rss_mb (the tool's peak resident memory) and
// cropped (photos whose crop is to be applied: a check that the run did its work).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "bench/MeasuredProcess.h"
#include "platform/json/JsonCodec.h"
#include "sports/SportsCropRequest.h"
#include "sports/SportsCropResponse.h"

namespace {

namespace fsys = std::filesystem;
using veltrim::bench::OneProcessor;
using veltrim::bench::ProcessFigures;
using veltrim::bench::runAndMeasure;

constexpr int kPhotos = 50;

const fsys::path& photoSet() {
  static const fsys::path dir = [] {
    const fsys::path d = fsys::path(VELTRIM_BINARY_DIR) / "bench-data" / "auto-crop-24mp";
    if (!fsys::exists(d / "crop.json")) {
      runAndMeasure({"/usr/bin/python3", std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sports_photos.py", d.string(),
                     "--count", std::to_string(kPhotos), "--width", "6000", "--height", "4000", "--noise", "8",
                     "--jobs", "3"},
                    {});
    }
    return d;
  }();
  return dir;
}

std::string readAll(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first `count` photos of the set as a request file.
fsys::path requestFor(int count) {
  auto request = veltrim::json::decode<veltrim::SportsCropRequest>(readAll(photoSet() / "crop.json"));
  request.photos.resize(std::min<std::size_t>(count, request.photos.size()));
  const fsys::path path = photoSet() / ("request-" + std::to_string(count) + ".json");
  std::ofstream(path) << veltrim::json::encodePretty(veltrim::json::toJson(request));
  return path;
}

void measureAutoCrops(benchmark::State& state, bool oneProcessor) {
  const int photos = static_cast<int>(state.range(0));
  const fsys::path request = requestFor(photos);
  const fsys::path response = photoSet() / "response.json";
  double seconds = 0, cpu = 0, peak = 0;
  for (auto _ : state) {
    ProcessFigures f;
    try {
      std::optional<OneProcessor> held;
      if (oneProcessor) held.emplace();
      // The tool names on its standard error any model that did not load: a run without them is fast.
      f = runAndMeasure({VELTRIM_CLI_PATH, "--mode", "auto-crop", "--input", request.string(), "--output",
                         response.string()},
                        {"XDG_CACHE_HOME=" + (photoSet() / "cache").string(), "VELTRIM_REPORT_LOAD_FAILURES=1"});
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(f.seconds);
    seconds += f.seconds;
    cpu += f.cpuSeconds;
    peak = std::max(peak, f.peakRssMb);
  }
  const auto answer = veltrim::json::decode<veltrim::SportsCropResponse>(readAll(response));
  const double runs = static_cast<double>(state.iterations());
  state.counters["photos_per_s"] = photos * runs / seconds;
  state.counters["cpu_s_per_photo"] = cpu / (photos * runs);
  state.counters["peak_rss_mb"] = peak;
  state.counters["cores_busy"] = cpu / seconds;
  state.counters["cropped"] = static_cast<double>(answer.summary.croppedCount);
}

void autoCrop(benchmark::State& state) { measureAutoCrops(state, false); }
void autoCropOneCore(benchmark::State& state) { measureAutoCrops(state, true); }

BENCHMARK(autoCropOneCore)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(autoCrop)->Arg(kPhotos)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
