// A cull of camera-sized check-in photos by the built tool, as the plug-in runs it.
//
//   build/bench/bench_cull
//   VELTRIM_CULL_BASELINE=/path/to/other/veltrim-cli build/bench/bench_cull
//
// The photos are 6000 x 4000 JPEGs (24 megapixels, with sensor noise so that they are about the
// size of camera files) of check-in groups of 2 to 12 guests cut from public-domain photos, faces
// 3 to 8 % of the frame height, in bursts of four frames one second apart (the camera and each
// guest moving a little, one frame out of focus), 30 s between groups. They are made once by
// scripts/make_sample_photos.py into build/bench-data/cull-24mp-groups (a few minutes) and kept
// there. Every run starts with an empty feature cache, except in cullCachedRerun.
//
// With VELTRIM_CULL_BASELINE every case also runs that build of the tool ("baseline"), right
// after the built one ("tool"): before and after a change, in one run on the same machine.
//
// cullFresh runs the tool as the plug-in does (its three analyses at once, its own threads);
// cullOneCore runs it held to one processor, which measures the work itself: its processor time
// is what a photo costs, without threads waiting on each other.
//
// Counters: photos_per_s (wall), cpu_s_per_photo (the tool's processor time, user and system),
// cores_busy (processor time over wall time: about 3 when the three concurrent analyses keep three
// cores busy) and the tool's peak resident memory (peak_rss_mb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/MeasuredProcess.h"
#include "culling/CullerRequest.h"
#include "platform/json/JsonCodec.h"

namespace {

namespace fsys = std::filesystem;
using veltrim::CullerRequest;
using veltrim::bench::OneProcessor;
using veltrim::bench::ProcessFigures;
using veltrim::bench::runAndMeasure;

constexpr int kPhotos = 200;
constexpr int kFramesPerBurst = 4;

const fsys::path& photoSet() {
  static const fsys::path dir = [] {
    const fsys::path d = fsys::path(VELTRIM_BINARY_DIR) / "bench-data" / "cull-24mp-groups";
    if (!fsys::exists(d / "request.json")) {
      runAndMeasure({"/usr/bin/python3", std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sample_photos.py", d.string(),
                     "--bursts", std::to_string(kPhotos / kFramesPerBurst), "--frames",
                     std::to_string(kFramesPerBurst), "--guests", "2-12", "--width", "6000", "--height", "4000",
                     "--noise", "8", "--jobs", "4"},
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
  auto request = veltrim::json::decode<CullerRequest>(readAll(photoSet() / "request.json"));
  request.photos.resize(std::min<std::size_t>(count, request.photos.size()));
  const fsys::path path = photoSet() / ("request-" + std::to_string(count) + ".json");
  std::ofstream(path) << veltrim::json::encodePretty(veltrim::json::toJson(request));
  return path;
}

ProcessFigures cull(const std::string& tool, const fsys::path& request, const fsys::path& cacheHome) {
  const fsys::path response = photoSet() / "response.json";
  // The tool names on its standard error any model that did not load: a cull without them is fast.
  return runAndMeasure({tool, "--mode", "cull", "--input", request.string(), "--output", response.string()},
                       {"XDG_CACHE_HOME=" + cacheHome.string(), "VELTRIM_REPORT_LOAD_FAILURES=1"});
}

// Runs the request once per iteration; `freshCache` empties the feature cache before each run.
void measureCulls(benchmark::State& state, const std::string& tool, int photos, const fsys::path& cacheHome,
                  bool freshCache, bool oneProcessor) {
  const fsys::path request = requestFor(photos);
  double seconds = 0, cpu = 0, peak = 0;
  for (auto _ : state) {
    if (freshCache) fsys::remove_all(cacheHome);
    ProcessFigures f;
    try {
      std::optional<OneProcessor> held;
      if (oneProcessor) held.emplace();
      f = cull(tool, request, cacheHome);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(f.seconds);
    seconds += f.seconds;
    cpu += f.cpuSeconds;
    peak = std::max(peak, f.peakRssMb);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["photos_per_s"] = photos * runs / seconds;
  state.counters["cpu_s_per_photo"] = cpu / (photos * runs);
  state.counters["peak_rss_mb"] = peak;
  state.counters["cores_busy"] = cpu / seconds;
}

struct Tool {
  std::string name;
  std::string path;
};

std::vector<Tool> tools() {
  std::vector<Tool> list{{"tool", VELTRIM_CLI_PATH}};
  if (const char* baseline = std::getenv("VELTRIM_CULL_BASELINE"); baseline && *baseline)
    list.push_back({"baseline", baseline});
  return list;
}

void cullFresh(benchmark::State& state, const Tool& tool) {
  measureCulls(state, tool.path, static_cast<int>(state.range(0)), photoSet() / ("cache-fresh-" + tool.name), true,
               false);
}

void cullOneCore(benchmark::State& state, const Tool& tool) {
  measureCulls(state, tool.path, static_cast<int>(state.range(0)), photoSet() / ("cache-one-" + tool.name), true,
               true);
}

// Every photo served from the feature cache (filled by a first run outside the measurement): no
// image is decoded.
void cullCachedRerun(benchmark::State& state, const Tool& tool) {
  const fsys::path cacheHome = photoSet() / ("cache-warm-" + tool.name);
  fsys::remove_all(cacheHome);
  try {
    cull(tool.path, requestFor(kPhotos), cacheHome);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  measureCulls(state, tool.path, kPhotos, cacheHome, false, false);
}

// Each case for every tool in turn, so that a baseline and the tool run side by side.
const bool kRegistered = [] {
  for (int photos : {16}) {
    for (const Tool& tool : tools())
      benchmark::RegisterBenchmark(("cullOneCore/" + tool.name).c_str(), cullOneCore, tool)
          ->Arg(photos)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  }
  for (int photos : {50, 100, kPhotos}) {
    for (const Tool& tool : tools())
      benchmark::RegisterBenchmark(("cullFresh/" + tool.name).c_str(), cullFresh, tool)
          ->Arg(photos)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
  }
  for (const Tool& tool : tools())
    benchmark::RegisterBenchmark(("cullCachedRerun/" + tool.name).c_str(), cullCachedRerun, tool)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
