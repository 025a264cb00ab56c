// Saving and loading the check-in feature cache at the sizes a catalogue reaches (the entry limit
// is 6500).
//
//   build/bench/bench_checkin_cache
//
// Each entry is shaped as the cull stores it: five faces with the deep-model signals, three feature
// prints of 156 elements, a 27-bin outfit histogram and a pose verdict of five guests; every number
// differs from photo to photo, as measurements do. BM_saveOneMore is a run with one miss: a cache
// of N - 1 entries read from its file, one photo stored, then the save (under the lock, the whole
// file written). BM_load is the start of
// a run: the file read and decoded into entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "culling/CheckinFeatureCache.h"

namespace {

using veltrim::CheckinFeatureCache;
using veltrim::FaceMetrics;
using veltrim::FeaturePrintBox;
using veltrim::ImageFeatureExtraction;
namespace fsys = std::filesystem;

// Measurement-like numbers in 0..1 that differ from call to call.
struct Numbers {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  }
};

FeaturePrintBox print(Numbers& n) {
  veltrim::vision::FeaturePrint p;
  for (int i = 0; i < 156; ++i) p.elements.push_back(static_cast<float>(n.next()));
  return FeaturePrintBox::wrap(std::move(p));
}

ImageFeatureExtraction measured(std::uint64_t photo) {
  Numbers n{photo + 1};
  ImageFeatureExtraction x;
  for (int i = 0; i < 5; ++i) {
    FaceMetrics f;
    f.relativeHeight = 0.03 + 0.05 * n.next();
    f.captureQuality = n.next();
    f.leftEAR = 0.2 + 0.1 * n.next();
    f.rightEAR = 0.2 + 0.1 * n.next();
    f.effectiveEAR = 0.2 + 0.1 * n.next();
    f.isEyeOpen = n.next() > 0.2;
    f.isSmiling = n.next() > 0.5;
    f.yawRadians = n.next() - 0.5;
    f.rollRadians = 0.2 * n.next() - 0.1;
    f.mouthOpenRatio = 0.3 * n.next();
    f.gazeDeviation = n.next();
    f.isLookingAway = n.next() > 0.9;
    f.ocecLeftOpenProb = n.next();
    f.ocecRightOpenProb = n.next();
    f.mpEyeBlinkLeft = n.next();
    f.mpEyeBlinkRight = n.next();
    f.mpJawOpen = n.next();
    f.mpMouthFunnel = n.next();
    f.mpMouthSmile = n.next();
    f.mpEyeGazeScore = n.next();
    f.exprHappyProb = n.next();
    f.exprValence = 2 * n.next() - 1;
    f.exprAwkwardProb = n.next();
    f.usedDeepFaceModels = true;
    x.faces.push_back(f);
  }
  x.sharpnessScore = n.next();
  x.scenePrint = print(n);
  x.faceGroupPrint = print(n);
  x.faceIdentityPrint = print(n);
  for (int i = 0; i < 27; ++i) x.outfitHistogram.push_back(n.next() / 27);
  x.groupSpanWidth = n.next();
  x.recommendedCropAngle = 6 * n.next() - 3;
  x.poseAnalysis.personCount = 5;
  x.poseAnalysis.bodyPoseScore = n.next();
  x.poseAnalysis.framingScore = n.next();
  x.poseAnalysis.flawReasons = {"arm_flail_wide"};
  for (int i = 0; i < 5; ++i) x.poseAnalysis.bodyCentroids.push_back({n.next(), n.next()});
  x.poseAnalysis.wristSpreadMetric = n.next();
  return x;
}

const std::string kSignature = CheckinFeatureCache::makeConfigSignature(1600, veltrim::QualityConfig{}, true);

std::string photoPath(std::int64_t i) { return "/home/me/Pictures/2026/Check-in/IMG_" + std::to_string(10000 + i) + ".CR3"; }

void fill(CheckinFeatureCache& cache, std::int64_t entries) {
  for (std::int64_t i = 0; i < entries; ++i)
    cache.store(photoPath(i), kSignature, measured(static_cast<std::uint64_t>(i)),
                {25'000'000 + static_cast<std::uint64_t>(i), 1.76e9 + static_cast<double>(i)});
}

fsys::path scratchFile(const char* name) {
  const fsys::path dir = fsys::temp_directory_path() / ("veltrim-cache-bench-" + std::to_string(::getpid()));
  fsys::create_directories(dir);
  return dir / name;
}

void BM_saveOneMore(benchmark::State& state) {
  const fsys::path file = scratchFile("save.plist");
  fsys::remove(file);
  {
    CheckinFeatureCache earlier(file);
    fill(earlier, state.range(0) - 1);
    earlier.save();
  }
  std::int64_t added = state.range(0) - 1;
  for (auto _ : state) {
    // A new run: the cache read from its file, one photo measured, then the save timed.
    state.PauseTiming();
    auto cache = std::make_unique<CheckinFeatureCache>(file);
    cache->store(photoPath(added), kSignature, measured(static_cast<std::uint64_t>(added)), {1, 1.76e9});
    state.ResumeTiming();
    cache->save();
    state.PauseTiming();
    cache.reset();
    state.ResumeTiming();
  }
  state.counters["file_mb"] = static_cast<double>(fsys::file_size(file)) / 1e6;
  fsys::remove_all(file.parent_path());
}

void BM_load(benchmark::State& state) {
  const fsys::path file = scratchFile("load.plist");
  fsys::remove(file);
  {
    CheckinFeatureCache cache(file);
    fill(cache, state.range(0));
    cache.save();
  }
  for (auto _ : state) {
    CheckinFeatureCache cache(file);
    if (!cache.lookup(photoPath(0), kSignature, {25'000'000, 1.76e9})) state.SkipWithError("the saved cache does not load");
  }
  state.counters["file_mb"] = static_cast<double>(fsys::file_size(file)) / 1e6;
  fsys::remove_all(file.parent_path());
}

BENCHMARK(BM_saveOneMore)->Arg(1000)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load)->Arg(1000)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
