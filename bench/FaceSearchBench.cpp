// A face search of camera-sized group photos by the built tool, as the plug-in runs it.
//
//   build/bench/bench_face_search
//
// The photos are the 6000 x 4000 JPEGs (24 megapixels, sensor noise) of check-in groups of 2 to
// 12 guests that scripts/make_sample_photos.py makes (into build/bench-data/face-24mp-groups,
// once, a few minutes). The targets are the astronaut and Grace Hopper, their embeddings taken by
// the tool's own "inspect-reference" of the source portraits; the search runs in group mode.
//
// faceSearchFresh starts each run with an empty face index (every photo decoded, detected and
// embedded); faceSearchIndexed runs over an index filled by a first run (no photo decoded).
// Counters: photos_per_s (wall), cpu_s_per_photo (user and system), cores_busy and the tool's
// peak resident memory (peak_rss_mb), which should stay level as the photo count grows.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "culling/CullerRequest.h"
#include "facesearch/FaceSearchRequest.h"
#include "facesearch/InspectReferenceRequest.h"
#include "facesearch/InspectReferenceResponse.h"
#include "platform/json/JsonCodec.h"

extern char** environ;

namespace {

namespace fsys = std::filesystem;
using namespace veltrim;

constexpr int kPhotos = 200;

struct ProcessFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakRssMb = 0;
};

ProcessFigures runAndMeasure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed");
  ProcessFigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  f.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  f.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return f;
}

std::string readAll(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const fsys::path& photoSet() {
  static const fsys::path dir = [] {
    const fsys::path d = fsys::path(VELTRIM_BINARY_DIR) / "bench-data" / "face-24mp-groups";
    if (!fsys::exists(d / "request.json"))
      runAndMeasure({"/usr/bin/python3", std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sample_photos.py", d.string(),
                     "--bursts", std::to_string(kPhotos / 4), "--frames", "4", "--guests", "2-12", "--width", "6000",
                     "--height", "4000", "--noise", "8", "--jobs", "4"});
    return d;
  }();
  return dir;
}

FaceSearchPersonTarget targetOf(const std::string& name, const std::string& portrait) {
  InspectReferenceRequest inspect;
  inspect.paths = {portrait};
  inspect.thumbDir = (photoSet() / "thumbs").string();
  const fsys::path in = photoSet() / "inspect.json", out = photoSet() / "inspected.json";
  std::ofstream(in) << json::encodeCompact(json::toJson(inspect));
  runAndMeasure({VELTRIM_CLI_PATH, "--mode", "inspect-reference", "--input", in.string(), "--output", out.string()});
  const auto photo = json::decode<InspectReferenceResponse>(readAll(out)).photos.at(0);
  for (const auto& face : photo.faces)
    if (face.faceIndex == photo.chosenFaceIndex) return {name, name, {face.embedding}, std::nullopt};
  throw std::runtime_error("no face in " + portrait + ": " + photo.error.value_or(""));
}

// The first `count` photos of the set as a group-mode search request with its own index file.
fsys::path requestFor(int count, const fsys::path& index) {
  const auto cull = json::decode<CullerRequest>(readAll(photoSet() / "request.json"));
  FaceSearchRequest request;
  request.config.mode = "group";
  request.cachePath = index.string();
  request.targets = {targetOf("astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"),
                     targetOf("hopper", "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg")};
  for (int i = 0; i < count && i < static_cast<int>(cull.photos.size()); ++i)
    request.photos.emplace_back(cull.photos[i].localId, cull.photos[i].filePath);
  const fsys::path path = photoSet() / ("search-" + std::to_string(count) + ".json");
  std::ofstream(path) << json::encodeCompact(json::toJson(request));
  return path;
}

ProcessFigures search(const fsys::path& request) {
  return runAndMeasure({VELTRIM_CLI_PATH, "--mode", "face-search", "--input", request.string(), "--output",
                        (photoSet() / "searched.json").string()});
}

void measure(benchmark::State& state, int photos, bool freshIndex) {
  const fsys::path index = photoSet() / (freshIndex ? "index-fresh.plist" : "index-warm.plist");
  double seconds = 0, cpu = 0, peak = 0;
  try {
    const fsys::path request = requestFor(photos, index);
    if (!freshIndex) {
      fsys::remove(index);
      search(request);
    }
    for (auto _ : state) {
      if (freshIndex) fsys::remove(index);
      const ProcessFigures f = search(request);
      state.SetIterationTime(f.seconds);
      seconds += f.seconds;
      cpu += f.cpuSeconds;
      peak = std::max(peak, f.peakRssMb);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["photos_per_s"] = photos * runs / seconds;
  state.counters["cpu_s_per_photo"] = cpu / (photos * runs);
  state.counters["peak_rss_mb"] = peak;
  state.counters["cores_busy"] = cpu / seconds;
}

void faceSearchFresh(benchmark::State& state) { measure(state, static_cast<int>(state.range(0)), true); }
void faceSearchIndexed(benchmark::State& state) { measure(state, static_cast<int>(state.range(0)), false); }

BENCHMARK(faceSearchFresh)->Arg(50)->Arg(100)->Arg(kPhotos)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(faceSearchIndexed)->Arg(kPhotos)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
