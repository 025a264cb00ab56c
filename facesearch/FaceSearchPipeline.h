#pragma once
// The two operations of the face modes: inspecting a person's reference photos, and finding the
// photos in which chosen people appear. Stateless; neither throws: what fails in one photo is
// reported inside the response.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "facesearch/FacePhotoReader.h"
#include "facesearch/FaceSearchRequest.h"
#include "facesearch/FaceSearchResponse.h"
#include "facesearch/InspectReferenceRequest.h"
#include "facesearch/InspectReferenceResponse.h"

namespace veltrim::FaceSearchPipeline {

/// The error of a reference photo in which no face was found.
inline constexpr const char* kNoFaceInReference = "Không tìm thấy khuôn mặt trong ảnh mẫu này.";

/// Every reference photo in request order, on the calling thread: its faces, a preview (720 px,
/// quality 0.84) and a crop of each face (320 px, quality 0.88) written into `thumbDir` (else
/// "veltrim_refs" in this user's private temporary folder), the proposed face, and the positions
/// of the pool's embeddings (the existing ones, then each photo's chosen face) that look like
/// another person.
InspectReferenceResponse inspectReferences(const InspectReferenceRequest& request, const FacePhotoReader& reader,
                                           const std::optional<std::filesystem::path>& customModelURL = std::nullopt);

/// The folder the previews and crops go to when the request names none.
std::filesystem::path defaultThumbnailFolder();

/// Asked at the start of each photo; true stops the photos not yet started. Called from the
/// scan's workers, several at once.
using ShouldCancel = std::function<bool()>;
/// Called once per photo processed, with done, total and the photo's file name, from the scan's
/// workers outside the lock: calls may overlap and their done values arrive out of order.
using OnProgress = std::function<void(std::int64_t done, std::int64_t total, const std::string& fileName)>;

/// Scans the photos on at most four workers (from the face index when a photo is unchanged, else
/// loading and detecting it and storing its faces), then matches and grades every face against
/// the targets.
FaceSearchResponse search(const FaceSearchRequest& request, const FacePhotoReader& reader,
                          const std::optional<std::filesystem::path>& customModelURL = std::nullopt,
                          const ShouldCancel& shouldCancel = {}, const OnProgress& onProgress = {});

}  // namespace veltrim::FaceSearchPipeline
