// The vector operations of face comparison, on 32-bit floats as the embeddings are stored.
#include <cmath>

#include "facesearch/FaceEmbedder.h"

namespace veltrim {

namespace {

// A 32-bit accumulation, as the vector routines the search was measured with (the sums of unit
// vectors of a few hundred elements lose nothing that matters in single precision).
float dot(const float* a, const float* b, std::size_t n) {
  float s = 0;
  for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

std::vector<float> FaceEmbedder::l2Normalize(std::vector<float> vector) {
  if (vector.empty()) return vector;
  const float norm = std::sqrt(dot(vector.data(), vector.data(), vector.size()));
  if (!(norm > 1e-8f)) return vector;
  const float scale = 1.0f / norm;
  for (float& v : vector) v *= scale;
  return vector;
}

double FaceEmbedder::cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  return dot(a.data(), b.data(), n);
}

std::vector<float> FaceEmbedder::centroidUnitVector(const std::vector<std::vector<float>>& embeddings) {
  if (embeddings.empty() || embeddings.front().empty()) return {};
  const std::size_t n = embeddings.front().size();
  std::vector<float> sum(n, 0.0f);
  for (const auto& e : embeddings) {
    if (e.size() != n) continue;
    for (std::size_t i = 0; i < n; ++i) sum[i] += e[i];
  }
  return l2Normalize(std::move(sum));
}

std::vector<std::int64_t> FaceEmbedder::detectOddReferenceIndices(const std::vector<std::vector<float>>& embeddings,
                                                                  double samePersonMin) {
  std::vector<std::int64_t> odd;
  const std::size_t count = embeddings.size();
  if (count < 2) return odd;
  for (std::size_t i = 0; i < count; ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < count; ++j)
      if (j != i) sum += cosineSimilarity(embeddings[i], embeddings[j]);
    if (sum / static_cast<double>(count - 1) < samePersonMin) odd.push_back(static_cast<std::int64_t>(i));
  }
  return odd;
}

}  // namespace veltrim
