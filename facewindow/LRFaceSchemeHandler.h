#pragma once
// The "lrface" scheme: every file and image the window's page loads. The host names the route:
//   ui     lrface://ui/<path below the page folder>      the page's own files
//   file   lrface://file/?path=<absolute path>          JPEGs the system wrote into permitted folders
//   thumb  lrface://thumb/<photo id>                    at most 480 px, cached on disk
//   orig   lrface://orig/<photo id>                     at most 1800 px, never cached
//   face   lrface://face/<photo id>/<face index>        one face of the last searches, 160 px, cached
// This is the core without WebKit: a URL in, a status, type and body out. The window's glue hands
// it WebKit's requests and passes the answers back. Every answer is delivered through the main
// executor; files are read and images rendered on the work executor, never on the main thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "facesearch/FaceSearchMatchItem.h"
#include "facesearch/FaceSearchPhotoInput.h"
#include "facesearch/NormalizedFaceBox.h"
#include "facewindow/SchemeResponse.h"

namespace veltrim {

class WorkPool;

/// The folders the handler reads and writes.
struct SchemeFolders {
  std::filesystem::path uiDirectory;    ///< the page's folder
  std::filesystem::path thumbCacheDir;  ///< thumbnails and face crops
  /// What "file" URLs may read, in order: the temporary reference folder, the profile root, the
  /// group avatars, the face index's folder, the user's temporary folder.
  std::vector<std::filesystem::path> allowedFileRoots;

  /// The window's: the face index's thumbnail folder and the five standard roots.
  static SchemeFolders standard(const std::filesystem::path& uiDirectory, const std::filesystem::path& tempRefDir);
};

class LRFaceSchemeHandler : public std::enable_shared_from_this<LRFaceSchemeHandler> {
 public:
  using Job = std::function<void()>;
  using Executor = std::function<void(Job)>;
  using TaskId = std::uint64_t;
  /// Receives one task's answer, on the main executor.
  using Responder = std::function<void(const SchemeResponse&)>;

  struct Executors {
    Executor mainQueue;  ///< the window's main loop (required)
    Executor workPool;   ///< empty: the handler's own pool of up to four threads
  };

  /// The largest page or "file" file served; a larger one answers 404.
  static constexpr std::size_t maxFileBytes = 64u << 20;
  static constexpr int thumbMaxSide = 480;
  static constexpr double thumbQuality = 0.8;
  static constexpr int origMaxSide = 1800;
  static constexpr double origQuality = 0.86;
  static constexpr int faceLoadSize = 1200;
  static constexpr int faceMaxSide = 160;
  static constexpr double faceRadiusMultiplier = 0.85;
  static constexpr double faceQuality = 0.84;

  /// The window's handler: standard folders; creates the thumbnail folder (a failure is ignored).
  static std::shared_ptr<LRFaceSchemeHandler> create(const std::filesystem::path& uiDirectory,
                                                     const std::vector<FaceSearchPhotoInput>& photos,
                                                     const std::filesystem::path& tempRefDir, Executors executors);
  /// With folders of the caller's (tests).
  static std::shared_ptr<LRFaceSchemeHandler> create(SchemeFolders folders,
                                                     const std::vector<FaceSearchPhotoInput>& photos,
                                                     Executors executors);
  ~LRFaceSchemeHandler();
  LRFaceSchemeHandler(const LRFaceSchemeHandler&) = delete;
  LRFaceSchemeHandler& operator=(const LRFaceSchemeHandler&) = delete;

  /// Adds or replaces photos by id; nothing is ever removed, so earlier batches stay servable.
  void registerPhotos(const std::vector<FaceSearchPhotoInput>& photos);
  /// Takes the face boxes of a search's matches; boxes the search did not report stay.
  void updateFaceBoxes(const std::vector<FaceSearchMatchItem>& matches);

  /// Answers `url` for `task` through `respond` (on the main executor), unless `stop(task)` comes
  /// first. Called on the main thread.
  void start(TaskId task, const std::string& url, Responder respond);
  /// The web view gave the task up: its answer is not delivered.
  void stop(TaskId task);

  const SchemeFolders& folders() const { return folders_; }

  /// 64-bit FNV-1a of the text's bytes in lower-case base 36: names the cache files.
  static std::string hashKey(std::string_view text);
  /// "th_" + key of the photo's path + ".jpg".
  static std::string thumbFileName(const std::string& photoPath);
  /// "fc_" + key + "_" + face index + ".jpg".
  static std::string faceFileName(const std::string& photoPath, std::int64_t faceIndex);
  /// The MIME type of a page file, by its extension in lower case.
  static std::string mimeTypeFor(const std::filesystem::path& file);

 private:
  LRFaceSchemeHandler(SchemeFolders folders, const std::vector<FaceSearchPhotoInput>& photos, Executors executors);

  void finish(TaskId task, const Responder& respond, SchemeResponse response);
  void onWorkPool(TaskId task, Responder respond, std::function<SchemeResponse(LRFaceSchemeHandler&)> work);
  SchemeResponse serveUi(const std::vector<std::string>& segments) const;
  SchemeResponse serveFile(const std::string& url) const;
  SchemeResponse renderThumb(const FaceSearchPhotoInput& photo) const;
  SchemeResponse renderOrig(const FaceSearchPhotoInput& photo) const;
  SchemeResponse renderFace(const FaceSearchPhotoInput& photo, std::int64_t faceIndex) const;

  SchemeFolders folders_;  // fixed once built
  Executors executors_;
  std::unique_ptr<WorkPool> ownPool_;

  mutable std::mutex photoLock_;
  std::map<std::string, FaceSearchPhotoInput> photoById_;  // guarded by photoLock_
  mutable std::mutex faceBoxLock_;
  std::map<std::string, std::map<std::int64_t, NormalizedFaceBox>> faceBoxesByPhoto_;  // guarded by faceBoxLock_
  std::mutex stoppedLock_;
  std::set<TaskId> stoppedTasks_;  // guarded by stoppedLock_
};

}  // namespace veltrim
