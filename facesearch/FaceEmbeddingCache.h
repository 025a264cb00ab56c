#pragma once
// The persistent face index: for each photo file, the faces its detection found with their
// embeddings, so that a repeated search or group-library load skips detection and embedding. An
// entry counts while the file keeps its size and modification second and the embedder its model
// version. One binary property list under the user's cache folder, read when the instance is
// created, changed in memory by concurrent workers, written back once per run. Nothing here
// reports an error: what cannot be read is a miss, what cannot be written is dropped.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/CacheStats.h"
#include "facesearch/CachedPhotoFaces.h"
#include "facesearch/IndexedFaceRecord.h"
#include "platform/fs/RecordFile.h"

namespace veltrim {

class FaceEmbeddingCache {
 public:
  /// What an entry must match of its photo file.
  struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;  ///< rounded to the nearest second, halves away from zero
    bool operator==(const FileState&) const = default;
  };

  /// Reads the index at `cacheURL`, else at defaultCacheURL(). A missing, unreadable, damaged or
  /// foreign file gives an empty index. A file at a location the caller named is replaced only
  /// when it was absent or read as an index: it may be theirs. One at the default location is
  /// replaced by the first save that follows a store.
  explicit FaceEmbeddingCache(std::optional<std::filesystem::path> cacheURL = std::nullopt);
  FaceEmbeddingCache(const FaceEmbeddingCache&) = delete;
  FaceEmbeddingCache& operator=(const FaceEmbeddingCache&) = delete;

  /// "com.morvane.lr.veltrim/FaceIndex" under the user's cache folder; none of the locations is
  /// created here.
  static std::filesystem::path defaultCacheDirectory();
  static std::filesystem::path defaultCacheURL();
  /// Where the window caches thumbnails and face crops; the index clears and counts it, never
  /// writes it.
  static std::filesystem::path defaultThumbCacheDirectory();

  /// The file's size and rounded modification time (links followed); absent when it cannot be
  /// examined.
  static std::optional<FileState> fileStat(const std::string& path);

  /// The entry stored under exactly `filePath` (paths compare as texts) when it matches `current`
  /// (taken with fileStat before the photo would be loaded) and `modelVersion`; otherwise none.
  std::shared_ptr<const CachedPhotoFaces> lookup(const std::string& filePath, const FileState& current,
                                                 const std::string& modelVersion) const;

  /// Records the faces of one analysed photo under the state its file had before it was loaded,
  /// so that a photo changed during its analysis is analysed again next time. An empty face list
  /// is an analysed photo without faces. Faces holding a non-finite number are not stored (the
  /// file could not hold them).
  void store(const std::string& filePath, std::int64_t imageWidth, std::int64_t imageHeight,
             std::vector<IndexedFaceRecord> faces, const FileState& measured, const std::string& modelVersion);

  /// Writes the index file, creating its folder, when anything was stored since the last save.
  /// Another run may have saved the same file since this one read it: the save keeps that run's
  /// entries and replaces those of the same paths. A failed write is not retried until the next
  /// store.
  void save();

  /// Empties the index and deletes its file and, when asked, the default thumbnail folder
  /// (whatever the index's own location).
  void clearAll(bool alsoClearThumbs = true);

  CacheStats stats() const;

  const std::filesystem::path& fileURL() const { return file_.path(); }

 private:
  fs::RecordFile<CachedPhotoFaces> file_;
};

}  // namespace veltrim
