#include "culling/CheckinFeatureCache.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/bundle/AppConstants.h"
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

CheckinFeatureCache::CheckinFeatureCache(std::optional<std::filesystem::path> cacheURL)
    : file_(cacheURL ? std::move(*cacheURL) : defaultCacheURL(),
            {.decode =
                 [](const std::string& bytes) {
                   auto decoded =
                       json::fromJson<std::map<std::string, CachedCheckinPhotoFeatures>>(plist::decodeBinary(bytes));
                   fs::RecordFile<CachedCheckinPhotoFeatures>::Entries entries;
                   for (auto& [path, entry] : decoded)
                     entries.emplace(path, std::make_shared<const CachedCheckinPhotoFeatures>(std::move(entry)));
                   return entries;
                 },
             .encode =
                 [](const fs::RecordFile<CachedCheckinPhotoFeatures>::Entries& entries) {
                   json::Json root = json::Json::object();
                   for (const auto& [path, entry] : entries) root[path] = json::toJson(*entry);
                   return plist::encodeBinary(root);
                 },
             .maxFileBytes = kMaxCacheFileBytes,
             .entryLimit = entryLimit,
             .lockWait = kSaveLockWait}) {}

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
  const auto entry = file_.find(filePath);
  if (!entry) return std::nullopt;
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
  file_.put(filePath, std::move(entry));
}

void CheckinFeatureCache::save() {
  try {
    file_.save();
  } catch (const std::exception&) {
    // Cache writing errors (a lock held too long included) are ignored: the earlier file stays,
    // and the photos are measured again.
  }
}

void CheckinFeatureCache::clearAll() { file_.clear(); }

}  // namespace veltrim
