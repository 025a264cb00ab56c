// Reference inspection: each photo's faces, its preview and face crops, the proposed face, and
// the references that look like someone else.
#include <chrono>
#include <exception>
#include <system_error>

#include "facesearch/ErrorText.h"
#include "facesearch/FaceSearchPipeline.h"
#include "facesearch/PathComponents.h"
#include "facesearch/ProminentFace.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Folders.h"
#include "platform/fs/PrivateTemp.h"

namespace veltrim::FaceSearchPipeline {

namespace {

constexpr int kLoadMaxPixels = 2400;
constexpr int kMinFacePixels = 16;
constexpr int kPreviewMaxSide = 720;
constexpr double kPreviewQuality = 0.84;
constexpr double kCropRadius = 0.9;
constexpr int kCropMaxSide = 320;
constexpr double kCropQuality = 0.88;
constexpr double kSamePersonMin = 0.3;

std::int64_t millisecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void writeIgnoringFailure(const std::filesystem::path& path, const std::optional<std::string>& bytes) {
  if (!bytes) return;
  try {
    fs::writeFileAtomically(path.string(), *bytes);
  } catch (const std::exception&) {
    // A preview or crop that cannot be written is ignored: its path is reported all the same.
  }
}

InspectedReferencePhoto failed(const std::string& path, std::string error) {
  InspectedReferencePhoto photo;
  photo.path = path;
  photo.fileName = lastPathComponent(path);
  photo.error = std::move(error);
  return photo;
}

}  // namespace

std::filesystem::path defaultThumbnailFolder() { return fs::privateTemporaryBase() / "veltrim_refs"; }

InspectReferenceResponse inspectReferences(const InspectReferenceRequest& request, const FacePhotoReader& reader,
                                           const std::optional<std::filesystem::path>& customModelURL) {
  std::filesystem::path folder;
  bool writable = true;
  try {
    folder = request.thumbDir ? std::filesystem::path(*request.thumbDir) : defaultThumbnailFolder();
  } catch (const fs::FileError&) {
    // No private temporary folder can be had: the files are not written (their paths are still
    // reported), rather than put where another user could read or replace them.
    folder = fs::temporaryDirectory() / "veltrim_refs";
    writable = false;
  }
  std::error_code ignored;  // a folder that cannot be made only means the files are not written
  if (writable) std::filesystem::create_directories(folder, ignored);
  const auto write = [writable](const std::filesystem::path& path, const std::optional<std::string>& bytes) {
    if (writable) writeIgnoringFailure(path, bytes);
  };

  InspectReferenceResponse response;
  std::vector<std::vector<float>> pool = request.existingEmbeddings;
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const std::string& path = request.paths[i];
    Image image;
    std::vector<IndexedFaceRecord> faces;
    try {
      image = reader.load(path, kLoadMaxPixels);
      faces = reader.detectAndEmbedFaces(image, kMinFacePixels, customModelURL);
    } catch (...) {
      response.photos.push_back(failed(path, currentErrorText()));
      continue;
    }
    const std::string stem = "ref_" + std::to_string(millisecondsSince1970()) + "_" + std::to_string(i);

    InspectedReferencePhoto photo;
    photo.path = path;
    photo.fileName = lastPathComponent(path);
    photo.width = image.width();
    photo.height = image.height();
    const std::filesystem::path preview = folder / (stem + "_thumb.jpg");
    write(preview, FaceEmbedder::encodeJPEG(image, kPreviewMaxSide, kPreviewQuality));
    photo.thumbPath = preview.string();

    for (const IndexedFaceRecord& face : faces) {
      const std::filesystem::path crop = folder / (stem + "_f" + std::to_string(face.faceIndex) + ".jpg");
      write(crop, FaceEmbedder::cropFaceJPEG(image, face.box, kCropRadius, kCropMaxSide, kCropQuality));
      photo.faces.push_back(
          InspectedFaceInfo{face.faceIndex, face.box, face.pixelWidth, face.sharpness, crop.string(), face.embedding});
    }
    if (faces.empty()) {
      photo.error = kNoFaceInReference;
    } else {
      const IndexedFaceRecord& chosen = faces.size() == 1 ? faces[0] : faces[mostProminentFacePosition(faces)];
      photo.chosenFaceIndex = chosen.faceIndex;
      pool.push_back(chosen.embedding);
    }
    response.photos.push_back(std::move(photo));
  }
  response.oddIndices = FaceEmbedder::detectOddReferenceIndices(pool, kSamePersonMin);
  return response;
}

}  // namespace veltrim::FaceSearchPipeline
