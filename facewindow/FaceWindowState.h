#pragma once
// What the window keeps between page requests: the session as read, the photos searches run over
// with their source name (replaced together by a newer live batch), and the cancel requests the
// page makes of a running search or export.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "facesearch/FaceSearchPhotoInput.h"
#include "facewindow/FaceWindowSessionInput.h"

namespace veltrim {

class FaceWindowState {
 public:
  struct Batch {
    std::vector<FaceSearchPhotoInput> photos;
    std::string sourceName;
  };

  /// `tempRefDir`: the window's folder for reference thumbnails and crops.
  FaceWindowState(FaceWindowSessionInput session, std::filesystem::path tempRefDir)
      : session_(std::move(session)), tempRefDir_(std::move(tempRefDir)),
        batch_{session_.photos, session_.sourceNameOrDefault()} {}

  const FaceWindowSessionInput& session() const { return session_; }
  const std::filesystem::path& tempRefDir() const { return tempRefDir_; }

  Batch batch() const {
    std::lock_guard guard(batchLock_);
    return batch_;
  }
  void replaceBatch(Batch batch) {
    std::lock_guard guard(batchLock_);
    batch_ = std::move(batch);
  }

  /// Set by the page's cancel requests on the main thread, read by the services' workers.
  std::atomic<bool> scanCancelFlag{false};
  std::atomic<bool> exportCancelFlag{false};
  /// The last apply command's number; main thread only.
  std::int64_t applySeq = 0;

 private:
  const FaceWindowSessionInput session_;
  const std::filesystem::path tempRefDir_;
  mutable std::mutex batchLock_;
  Batch batch_;  // guarded by batchLock_
};

}  // namespace veltrim
