// The edge-clutter refinement's share of an auto-crop photo: the distraction map of the analysed
// image (1800 x 1200, the default analysis size) and one refinement of a candidate crop.
//
//   build/bench/bench_edge_clean
//
// The photo is noise-textured with coloured patches, so every pixel has colour and gradient work
// to do; the refinement sees a map and four bystanders (up to 1 + 4 x 7 x 3 + 8 candidates).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image/Image.h"
#include "sports/EdgeCleanConfig.h"
#include "sports/EdgeCleanlinessOptimizer.h"

namespace {

using namespace veltrim;
using namespace veltrim::EdgeCleanlinessOptimizer;

Image texturedPhoto(int width, int height) {
  Image image(width, height, 3);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.mutableData() + static_cast<std::size_t>(y) * image.stride();
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const std::uint8_t noise = static_cast<std::uint8_t>(state >> 26);
      const bool patch = ((x / 150) + (y / 150)) % 3 == 0;
      row[3 * x] = static_cast<std::uint8_t>((patch ? 200 : 90) + noise);
      row[3 * x + 1] = static_cast<std::uint8_t>(100 + noise);
      row[3 * x + 2] = static_cast<std::uint8_t>((patch ? 40 : 110) + noise);
    }
  }
  return image;
}

const std::vector<NormalizedRect> kSalient{{0.05, 0.1, 0.2, 0.3}, {0.7, 0.05, 0.95, 0.25}};
const std::vector<NormalizedRect> kBystanders{
    {0.05, 0.3, 0.18, 0.9}, {0.7, 0.25, 0.82, 0.95}, {0.85, 0.3, 0.97, 0.9}, {0.2, 0.35, 0.28, 0.8}};
constexpr NormalizedRect kSubject{0.4, 0.2, 0.6, 0.9};

void BM_buildMap(benchmark::State& state) {
  const Image photo = texturedPhoto(1800, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(DistractorIntegralMap::build(photo, kSubject, kSalient));
}
BENCHMARK(BM_buildMap)->Unit(benchmark::kMicrosecond);

void BM_refine(benchmark::State& state) {
  const std::optional<DistractorIntegralMap> map =
      DistractorIntegralMap::build(texturedPhoto(1800, 1200), kSubject, kSalient);
  const EdgeCleanConfig config;
  for (auto _ : state)
    benchmark::DoNotOptimize(refineForCleanEdges({0.25, 0.12, 0.75, 0.95}, {0.38, 0.18, 0.62, 0.92}, 1.5, 0.8, 0.3,
                                                 kBystanders, map, config));
}
BENCHMARK(BM_refine)->Unit(benchmark::kMicrosecond);

}  // namespace
