#pragma once
#include <cstdint>
#include <string>

namespace veltrim {
class FacePhotoReader;
}

namespace veltrim::FaceSearchWindowApp {

/// Runs the face-search window on the calling (main) thread until it closes and returns the
/// process's exit status; a start-up failure is written to standard error as
/// "FaceSearchWindowApp error: " plus the error, and gives 1. `facePhotos` is the process's
/// reader of photos and faces, for the reference inspection.
std::int32_t run(const std::string& sessionPath, const std::string& ipcDirPath, const FacePhotoReader& facePhotos);

}  // namespace veltrim::FaceSearchWindowApp
