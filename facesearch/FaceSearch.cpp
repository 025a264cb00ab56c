// The face search: the scan of the photos through the face index on at most four workers, then
// the matching on the calling thread.
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "facesearch/FaceEmbeddingCache.h"
#include "facesearch/FaceMatching.h"
#include "facesearch/FaceSearchPipeline.h"
#include "platform/concurrency/SlidingWindow.h"
#include "platform/numeric/Clamp.h"

namespace veltrim::FaceSearchPipeline {

namespace {

using FaceMatching::PerPhotoScanResult;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxWorkers = 4;

std::size_t workerCount() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(cores, kMaxWorkers));
}

int toInt(std::int64_t value) {
  return static_cast<int>(numeric::clampUpperFirst<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

PerPhotoScanResult scanPhoto(const FaceSearchPhotoInput& photo, const FaceSearchConfig& config,
                             const FacePhotoReader& reader, FaceEmbeddingCache* index,
                             const std::optional<std::filesystem::path>& customModelURL) {
  PerPhotoScanResult result;
  result.photo = photo;
  // Taken before the photo is read, so that a file changed while it is analysed is not indexed
  // under its new state.
  const std::optional<FaceEmbeddingCache::FileState> state =
      index ? FaceEmbeddingCache::fileStat(photo.path) : std::nullopt;
  if (index && state) {
    if (auto entry = index->lookup(photo.path, *state, reader.modelVersion())) {
      result.faces = entry->faces;
      result.width = entry->imageWidth;
      result.height = entry->imageHeight;
      result.fromCache = true;
      return result;
    }
  }
  try {
    const Image image = reader.load(photo.path, toInt(config.maxPixelSize));
    result.faces = reader.detectAndEmbedFaces(image, toInt(config.minFacePixels), customModelURL);
    result.width = image.width();
    result.height = image.height();
  } catch (const std::exception&) {
    // A photo that cannot be loaded or analysed is skipped and not indexed, so it is tried again.
    return PerPhotoScanResult{photo, 0, 0, {}, false, true};
  }
  if (index && state) index->store(photo.path, result.width, result.height, result.faces, *state, reader.modelVersion());
  return result;
}

}  // namespace

FaceSearchResponse search(const FaceSearchRequest& request, const FacePhotoReader& reader,
                          const std::optional<std::filesystem::path>& customModelURL, const ShouldCancel& shouldCancel,
                          const OnProgress& onProgress) {
  const Clock::time_point start = Clock::now();
  const std::vector<FaceMatching::PreparedTarget> targets = FaceMatching::prepareTargets(request.targets);
  try {
    reader.ensureModelLoaded(customModelURL);
  } catch (const std::exception&) {
    // A model that does not load is ignored here: each photo with a face then fails its
    // detection and is skipped with the reason.
  }
  std::unique_ptr<FaceEmbeddingCache> index;
  if (request.config.useCache) {
    index = std::make_unique<FaceEmbeddingCache>(
        request.cachePath ? std::optional<std::filesystem::path>(*request.cachePath) : std::nullopt);
  }

  const std::size_t total = request.photos.size();
  std::vector<std::optional<PerPhotoScanResult>> slots(total);
  std::int64_t finished = 0;
  std::mutex lock;
  concurrency::forEachInWindow(total, workerCount(), [&](std::size_t p) {
    if (shouldCancel && shouldCancel()) return;
    const FaceSearchPhotoInput& photo = request.photos[p];
    PerPhotoScanResult result = scanPhoto(photo, request.config, reader, index.get(), customModelURL);
    std::int64_t done = 0;
    {
      std::lock_guard guard(lock);
      slots[p] = std::move(result);
      done = ++finished;
    }
    if (onProgress) onProgress(done, static_cast<std::int64_t>(total), photo.fileName);
  });
  if (index) index->save();

  FaceSearchResponse response;
  response.modelVersion = reader.modelVersion();
  response.totalPhotos = static_cast<std::int64_t>(total);
  std::vector<PerPhotoScanResult> scanned;
  for (auto& slot : slots)
    if (slot) scanned.push_back(std::move(*slot));
  for (const PerPhotoScanResult& scan : scanned) {
    if (scan.fromCache) ++response.cachedPhotos;
    else if (scan.skipped) ++response.skippedPhotos;
    else ++response.scannedPhotos;
    response.photos.push_back(PhotoScanMeta{scan.photo.id, scan.photo.fileName, scan.photo.path, scan.width,
                                            scan.height, static_cast<std::int64_t>(scan.faces.size())});
  }
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  if (targets.empty()) {
    response.elapsedSeconds = elapsed();
    return response;
  }
  response.matches = FaceMatching::match(scanned, targets, request.config);
  response.elapsedSeconds = FaceMatching::roundedTo(elapsed(), 3);
  return response;
}

}  // namespace veltrim::FaceSearchPipeline
