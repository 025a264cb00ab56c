// Loading and saving the face index at the sizes a catalogue reaches: each photo with two faces of
// 512-element embeddings, every number different, as the embedder gives them.
//
//   build/bench/bench_face_index
//
// BM_saveOneMore is a search run with one new photo: the index of N - 1 photos read from its file,
// one photo stored, then the save (the whole file written) timed. BM_load is the start of a run:
// the file read and decoded. peak_rss_mb is the process's peak so far (the sizes run in rising
// order, so it is the largest size's peak).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "facesearch/FaceEmbeddingCache.h"

namespace {

using veltrim::FaceEmbeddingCache;
using veltrim::IndexedFaceRecord;
namespace fsys = std::filesystem;

const std::string kModel = "arcface-r100-int8-v2";

std::vector<IndexedFaceRecord> faces(std::uint64_t photo) {
  std::uint64_t state = photo + 1;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  std::vector<IndexedFaceRecord> out;
  for (std::int64_t f = 0; f < 2; ++f) {
    std::vector<float> embedding(512);
    double norm = 0;
    for (float& e : embedding) {
      e = static_cast<float>(next() - 0.5);
      norm += static_cast<double>(e) * e;
    }
    for (float& e : embedding) e = static_cast<float>(e / std::sqrt(norm));
    out.push_back({f, {next(), next(), 0.1 * next(), 0.1 * next()}, 120, 140, 100 * next(), std::move(embedding)});
  }
  return out;
}

std::string photoPath(std::int64_t i) { return "/home/me/Pictures/2026/Wedding/DSC_" + std::to_string(10000 + i) + ".NEF"; }

FaceEmbeddingCache::FileState stateOf(std::int64_t i) {
  return {25'000'000 + static_cast<std::uint64_t>(i), 1'760'000'000 + i};
}

void fill(FaceEmbeddingCache& cache, std::int64_t photos) {
  for (std::int64_t i = 0; i < photos; ++i)
    cache.store(photoPath(i), 6048, 4024, faces(static_cast<std::uint64_t>(i)), stateOf(i), kModel);
}

fsys::path scratchFile(const char* name) {
  const fsys::path dir = fsys::temp_directory_path() / ("veltrim-face-index-bench-" + std::to_string(::getpid()));
  fsys::create_directories(dir);
  return dir / name;
}

double peakRssMb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_saveOneMore(benchmark::State& state) {
  const fsys::path file = scratchFile("save.plist");
  fsys::remove(file);
  {
    FaceEmbeddingCache earlier(file);
    fill(earlier, state.range(0) - 1);
    earlier.save();
  }
  const std::int64_t added = state.range(0) - 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<FaceEmbeddingCache>(file);
    cache->store(photoPath(added), 6048, 4024, faces(static_cast<std::uint64_t>(added)), stateOf(added), kModel);
    state.ResumeTiming();
    cache->save();
    state.PauseTiming();
    cache.reset();
    state.ResumeTiming();
  }
  state.counters["file_mb"] = static_cast<double>(fsys::file_size(file)) / 1e6;
  state.counters["peak_rss_mb"] = peakRssMb();
  fsys::remove_all(file.parent_path());
}

void BM_load(benchmark::State& state) {
  const fsys::path file = scratchFile("load.plist");
  fsys::remove(file);
  {
    FaceEmbeddingCache cache(file);
    fill(cache, state.range(0));
    cache.save();
  }
  for (auto _ : state) {
    FaceEmbeddingCache cache(file);
    if (!cache.lookup(photoPath(0), stateOf(0), kModel)) state.SkipWithError("the saved index does not load");
  }
  state.counters["file_mb"] = static_cast<double>(fsys::file_size(file)) / 1e6;
  state.counters["peak_rss_mb"] = peakRssMb();
  fsys::remove_all(file.parent_path());
}

BENCHMARK(BM_load)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_saveOneMore)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
