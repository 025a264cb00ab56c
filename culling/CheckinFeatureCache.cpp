#include "culling/CheckinFeatureCache.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/bundle/AppConstants.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Folders.h"
#include "platform/plist/BinaryPlist.h"

namespace veltrim {

namespace {

// Modification times closer than this are the same (the file systems' time stamps are rounded
// differently on the way in and out).
constexpr double kMtimeTolerance = 0.0001;

// The file is outside input and read whole: bound what a damaged or foreign file can make us
// allocate. A full cache (6500 entries, three prints of up to 8 KB and a few faces each) stays well
// below this.
constexpr std::size_t kMaxCacheFileBytes = 256u << 20;

// How long a save waits for another run's save of the same file. A save of a full cache holds
// the lock for its read, encoding and write; a holder stuck for longer (a stopped process) costs
// this run's additions, not its response.
constexpr std::chrono::seconds kSaveLockWait{30};

// "%.4f" without the C locale: the window's toolkit may switch LC_NUMERIC to one with a decimal
// comma, and the signature must not change with it.
std::string fourDecimals(double value) {
  char buffer[400];  // a double has at most 309 integer digits
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

bool allFinite(const json::Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value)
      if (!allFinite(element)) return false;
  }
  return true;
}

}  // namespace

CheckinFeatureCache& CheckinFeatureCache::shared() {
  static CheckinFeatureCache instance;
  return instance;
}

CheckinFeatureCache::CheckinFeatureCache(std::optional<std::filesystem::path> cacheURL)
    : fileURL_(cacheURL ? std::move(*cacheURL) : defaultCacheURL()) {
  // Read without the file's lock: the file is only ever replaced whole, so a reader sees one
  // complete save or another, and a run never waits for another run's save to start.
  std::optional<Entries> loaded = readFile(fileURL_);
  if (!loaded) return;
  std::lock_guard guard(lock_);
  entries_ = std::move(*loaded);
}

std::optional<CheckinFeatureCache::Entries> CheckinFeatureCache::readFile(const std::filesystem::path& file) {
  // Only a regular file is read: a FIFO in its place would block the open for ever.
  std::error_code notThere;
  if (!std::filesystem::is_regular_file(file, notThere)) return std::nullopt;
  try {
    const std::string bytes = fs::readWholeFile(file.string(), kMaxCacheFileBytes);
    auto decoded = json::fromJson<std::map<std::string, CachedCheckinPhotoFeatures>>(plist::decodeBinary(bytes));
    Entries entries;
    for (auto& [path, entry] : decoded)
      entries.emplace(path, std::make_shared<const CachedCheckinPhotoFeatures>(std::move(entry)));
    return entries;
  } catch (const std::exception&) {
    // No file, or one that is unreadable, malformed or of another shape: no entries, and the next
    // save with something to write replaces the file.
    return std::nullopt;
  }
}

void CheckinFeatureCache::put(Entries& entries, Entry entry) {
  if (entries.size() >= entryLimit && !entries.contains(entry->filePath)) entries.clear();
  const std::string path = entry->filePath;
  entries[path] = std::move(entry);
}

std::string CheckinFeatureCache::currentModelVersion() { return "checkin-dl-v2.2"; }

std::filesystem::path CheckinFeatureCache::defaultCacheDirectory() {
  return fs::userCacheDirectory() / std::string(AppConstants::bundleIdentifier) / "Veltrim";
}

std::filesystem::path CheckinFeatureCache::defaultCacheURL() {
  return defaultCacheDirectory() / "checkin_features_v2.plist";
}

std::string CheckinFeatureCache::makeConfigSignature(std::int64_t maxPixelSize, const QualityConfig& quality,
                                                     bool computePrints) {
  auto flag = [](bool b) { return b ? "1" : "0"; };
  return std::to_string(maxPixelSize) + "|" + flag(computePrints) + "|" + flag(quality.enableBlinkDetection) + "|" +
         flag(quality.useCoreImageBlinkDetector) + "|" + fourDecimals(quality.eyeOpenEARThreshold) + "|" +
         fourDecimals(quality.minFaceRelativeHeight);
}

std::optional<CheckinFeatureCache::FileStat> CheckinFeatureCache::fileStat(const std::string& path) {
  return fs::fileStat(path);
}

std::optional<ImageFeatureExtraction> CheckinFeatureCache::lookup(const std::string& filePath,
                                                                  const std::string& configSignature,
                                                                  const FileStat& current) const {
  std::shared_ptr<const CachedCheckinPhotoFeatures> entry;
  {
    std::lock_guard guard(lock_);
    auto it = entries_.find(filePath);
    if (it == entries_.end()) return std::nullopt;
    entry = it->second;
  }
  if (entry->fileSize != current.size || !(std::abs(entry->mtimeTimestamp - current.modificationTime) < kMtimeTolerance) ||
      entry->configSignature != configSignature || entry->modelVersion != currentModelVersion())
    return std::nullopt;
  return entry->features();
}

void CheckinFeatureCache::store(const std::string& filePath, const std::string& configSignature,
                                const ImageFeatureExtraction& extracted, const FileStat& measured) {
  auto entry = std::make_shared<const CachedCheckinPhotoFeatures>(CachedCheckinPhotoFeatures::of(
      filePath, measured.size, measured.modificationTime, configSignature, currentModelVersion(), extracted));
  // One such entry would make the whole file unwritable at the save and lose every other entry.
  if (!allFinite(json::toJson(*entry))) return;
  std::lock_guard guard(lock_);
  put(entries_, entry);
  unsaved_.push_back(std::move(entry));
}

void CheckinFeatureCache::save() {
  std::vector<Entry> stores;
  Entries ownEntries;
  {
    std::lock_guard guard(lock_);
    if (unsaved_.empty()) return;
    stores = std::move(unsaved_);
    unsaved_.clear();
    ownEntries = entries_;
  }
  std::error_code folderError;
  std::filesystem::create_directories(fileURL_.parent_path(), folderError);
  if (folderError) return;  // an unwritable cache folder loses this run's additions, nothing more
  try {
    const fs::FileLock held = fs::FileLock::acquire(fs::FileLock::lockPathFor(fileURL_.string()), kSaveLockWait);
    // What is on disk now, with any other run's save since this instance read it. A file that is
    // missing or cannot be read has nothing to merge: this instance's own map is written.
    std::optional<Entries> merged = readFile(fileURL_);
    if (merged) {
      for (Entry& entry : stores) put(*merged, std::move(entry));
    } else {
      merged = std::move(ownEntries);
    }
    json::Json root = json::Json::object();
    for (const auto& [path, entry] : *merged) root[path] = json::toJson(*entry);
    fs::writeFileAtomically(fileURL_.string(), plist::encodeBinary(root));
  } catch (const std::exception&) {
    // Cache writing errors (a lock held too long included) are ignored: the earlier file stays,
    // and the photos are measured again.
  }
}

void CheckinFeatureCache::clearAll() {
  {
    std::lock_guard guard(lock_);
    entries_.clear();
    unsaved_.clear();
  }
  std::error_code ignored;  // a cache file that cannot be deleted is read again next time, nothing worse
  std::filesystem::remove(fileURL_, ignored);
}

}  // namespace veltrim
