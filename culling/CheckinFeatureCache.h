#pragma once
// The persistent cache of measured check-in photos: a later cull skips the analysis of a photo
// whose file and analysis settings have not changed. One binary property list under the user's
// cache folder, read when the instance is created, updated in memory by the concurrent analyses,
// written back once per run. Nothing here ever fails a request: what cannot be read is a miss,
// what cannot be written is dropped.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ImageFeatureExtraction.h"
#include "analysis/QualityConfig.h"
#include "culling/CachedCheckinPhotoFeatures.h"
#include "platform/fs/FileStat.h"
#include "platform/fs/RecordFile.h"

namespace veltrim {

class CheckinFeatureCache {
 public:
  /// A photo file's size and modification time, which an entry must match to be used.
  using FileStat = fs::FileStat;

  /// Reads the cache file at `cacheURL` (default: defaultCacheURL()); a missing, unreadable or
  /// malformed file gives an empty cache.
  explicit CheckinFeatureCache(std::optional<std::filesystem::path> cacheURL = std::nullopt);
  CheckinFeatureCache(const CheckinFeatureCache&) = delete;
  CheckinFeatureCache& operator=(const CheckinFeatureCache&) = delete;

  /// The feature format stored in and required of every entry.
  static std::string currentModelVersion();
  /// "com.morvane.lr.veltrim/Veltrim" under the user's cache folder.
  static std::filesystem::path defaultCacheDirectory();
  static std::filesystem::path defaultCacheURL();
  /// The analysis settings that change the measurements: the analysis size, whether prints are
  /// computed, the two blink switches, the eye threshold and the minimum face height. The others
  /// only change scoring and selection, which always run again.
  static std::string makeConfigSignature(std::int64_t maxPixelSize, const QualityConfig& quality, bool computePrints);

  /// The file's size and modification time (links followed); absent when it cannot be examined.
  static std::optional<FileStat> fileStat(const std::string& path);

  /// The cached features of the file when its entry matches `current` (taken with fileStat
  /// before the photo would be loaded), the signature and the feature format, and every stored
  /// print can be restored; otherwise absent.
  std::optional<ImageFeatureExtraction> lookup(const std::string& filePath, const std::string& configSignature,
                                               const FileStat& current) const;

  /// Records the features of one analysed file under the stat taken before it was loaded, so a
  /// photo changed while it was analysed does not pass for measured in its new state. Features
  /// holding a non-finite number are not stored: the file could not hold them.
  void store(const std::string& filePath, const std::string& configSignature, const ImageFeatureExtraction& extracted,
             const FileStat& measured);

  /// Writes the cache file when anything was stored since the last save. Another process may have
  /// saved the same file since this one read it: under the file's lock the save reads the entries
  /// on disk now and replays this instance's stores onto them (so its entries win for the same
  /// path and the others' survive), then writes the result. Reading the file takes no lock.
  void save();

  /// Empties the cache and deletes its file.
  void clearAll();

  const std::filesystem::path& fileURL() const { return file_.path(); }

  /// Storing a new path into a map of this many entries first empties it.
  static constexpr std::size_t entryLimit = 6500;

 private:
  fs::RecordFile<CachedCheckinPhotoFeatures> file_;
};

}  // namespace veltrim
