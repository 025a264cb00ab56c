/*
 * Builds a photo record, deriving its display name when none is given.
 */
#include "facesearch/FaceSearchPhotoInput.h"

#include <utility>

#include "facesearch/PathComponents.h"

namespace veltrim {

FaceSearchPhotoInput::FaceSearchPhotoInput(std::string id, std::string path, std::optional<std::string> fileName)
    : id(std::move(id)), path(std::move(path)) {
  // The parameter `path` is already moved from, so the fallback reads the member; a given empty
  // name stays empty.
  this->fileName = fileName ? std::move(*fileName) : lastPathComponent(this->path);
}

}  // namespace veltrim
