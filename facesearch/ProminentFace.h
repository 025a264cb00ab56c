#pragma once
// Which face of a photo with several is taken as the person: the largest, weighed by how near
// its centre lies to where a portrait puts the face.
#include <cstddef>
#include <vector>

#include "facesearch/IndexedFaceRecord.h"

namespace veltrim {

/// The position in `faces` (not empty) of the face with the greatest area x max(1.25 - d, 0.35),
/// d the distance of its box centre from (0.5, 0.48); the first of equally prominent faces.
std::size_t mostProminentFacePosition(const std::vector<IndexedFaceRecord>& faces);

}  // namespace veltrim
