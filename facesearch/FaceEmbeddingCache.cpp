#include "facesearch/FaceEmbeddingCache.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "platform/bundle/AppConstants.h"
#include "platform/fs/FileStat.h"
#include "platform/fs/Folders.h"
#include "platform/numeric/Clamp.h"
#include "platform/plist/BinaryPlist.h"

namespace veltrim {

namespace {

using Entries = fs::RecordFile<CachedPhotoFaces>::Entries;

// The file is outside input and read whole: this bounds what a damaged or foreign file can make
// us allocate. A face takes about 8 KB in the file (512 reals with their references), so this
// holds some 130 000 faces.
constexpr std::size_t kMaxIndexFileBytes = std::size_t{1} << 30;

// How long a save waits for another run's save of the same file; a holder stuck for longer costs
// this run's additions, not its response.
constexpr std::chrono::seconds kSaveLockWait{30};

Entries decodeIndex(const std::string& bytes) {
  auto decoded = json::fromJson<std::map<std::string, CachedPhotoFaces>>(plist::decodeBinary(bytes));
  Entries entries;
  for (auto& [path, entry] : decoded) entries.emplace(path, std::make_shared<const CachedPhotoFaces>(std::move(entry)));
  return entries;
}

std::string encodeIndex(const Entries& entries) {
  json::Json root = json::Json::object();
  for (const auto& [path, entry] : entries) root[path] = json::toJson(*entry);
  return plist::encodeBinary(root);
}

fs::RecordFile<CachedPhotoFaces>::Format indexFormat(bool replacesForeignFile) {
  return {.decode = decodeIndex,
          .encode = encodeIndex,
          .maxFileBytes = kMaxIndexFileBytes,
          .entryLimit = std::numeric_limits<std::size_t>::max(),  // no eviction: entries stay until cleared
          .lockWait = kSaveLockWait,
          .replacesForeignFile = replacesForeignFile};
}

std::uint64_t fileSizeOr0(const std::filesystem::path& path) {
  std::error_code unreadable;
  const auto size = std::filesystem::file_size(path, unreadable);
  return unreadable ? 0 : size;
}

// Files under `folder`, recursively; hidden entries (and what hidden folders hold) are skipped,
// and a missing folder counts nothing.
std::uint64_t bytesUnder(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                   error);
  for (const std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      if (it->is_directory(error)) it.disable_recursion_pending();
      error.clear();
      continue;
    }
    std::error_code noSize;  // an item that reports no size adds nothing; links count as no file
    if (!it->is_symlink(noSize) && it->is_regular_file(noSize)) {
      const auto size = it->file_size(noSize);
      if (!noSize) total += size;
    }
  }
  return total;
}

// Our property-list writer refuses non-finite reals, so one such entry would make the whole file
// unwritable at the save and lose every other entry.
bool allFinite(const std::vector<IndexedFaceRecord>& faces) {
  for (const IndexedFaceRecord& face : faces) {
    const NormalizedFaceBox& b = face.box;
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height) ||
        !std::isfinite(face.sharpness))
      return false;
    for (float e : face.embedding)
      if (!std::isfinite(e)) return false;
  }
  return true;
}

}  // namespace

FaceEmbeddingCache::FaceEmbeddingCache(std::optional<std::filesystem::path> cacheURL)
    : file_(cacheURL ? std::move(*cacheURL) : defaultCacheURL(), indexFormat(!cacheURL)) {}

std::filesystem::path FaceEmbeddingCache::defaultCacheDirectory() {
  return fs::userCacheDirectory() / std::string(AppConstants::bundleIdentifier) / "FaceIndex";
}

std::filesystem::path FaceEmbeddingCache::defaultCacheURL() { return defaultCacheDirectory() / "face_index_v1.plist"; }

std::filesystem::path FaceEmbeddingCache::defaultThumbCacheDirectory() { return defaultCacheDirectory() / "thumbs"; }

std::optional<FaceEmbeddingCache::FileState> FaceEmbeddingCache::fileStat(const std::string& path) {
  const std::optional<fs::FileStat> stat = fs::fileStat(path);
  if (!stat) return std::nullopt;
  return FileState{stat->size, static_cast<std::int64_t>(numeric::roundHalfAwayFromZero(stat->modificationTime))};
}

std::shared_ptr<const CachedPhotoFaces> FaceEmbeddingCache::lookup(const std::string& filePath,
                                                                   const FileState& current,
                                                                   const std::string& modelVersion) const {
  auto entry = file_.find(filePath);
  if (!entry || entry->fileSize != current.size || entry->mtimeSeconds != current.mtimeSeconds ||
      entry->modelVersion != modelVersion)
    return nullptr;
  return entry;
}

void FaceEmbeddingCache::store(const std::string& filePath, std::int64_t imageWidth, std::int64_t imageHeight,
                               std::vector<IndexedFaceRecord> faces, const FileState& measured,
                               const std::string& modelVersion) {
  if (!allFinite(faces)) return;
  file_.put(filePath, std::make_shared<const CachedPhotoFaces>(CachedPhotoFaces{
                          filePath, measured.size, measured.mtimeSeconds, modelVersion, imageWidth, imageHeight,
                          std::move(faces)}));
}

void FaceEmbeddingCache::save() {
  try {
    file_.save();
  } catch (const std::exception&) {
    // Index writing errors (folder, encoding, write, a lock held too long) are ignored: the
    // earlier file stays and the photos are analysed again.
  }
}

void FaceEmbeddingCache::clearAll(bool alsoClearThumbs) {
  file_.clear();
  if (alsoClearThumbs) {
    std::error_code ignored;  // a folder that cannot be deleted is counted again, nothing worse
    std::filesystem::remove_all(defaultThumbCacheDirectory(), ignored);
  }
}

CacheStats FaceEmbeddingCache::stats() const {
  return CacheStats{file_.path().string(), static_cast<std::int64_t>(file_.size()),
                    fileSizeOr0(file_.path()) + bytesUnder(defaultThumbCacheDirectory())};
}

}  // namespace veltrim
