/*
 * Builds the three kinds of embedding error, each with a fixed prefix before its detail.
 */
#include "facesearch/FaceEmbedderError.h"

namespace veltrim {

FaceEmbedderError FaceEmbedderError::modelNotFound(std::vector<std::string> searched) {
  std::string text = "FaceRecognizer.mlmodelc not found. Searched: ";
  // The separator precedes each folder but the first: "a" and "b" give "a, b", and an empty list
  // adds nothing.
  for (std::size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : "") + searched[i];
  return {Kind::modelNotFound, text, std::move(searched)};
}

FaceEmbedderError FaceEmbedderError::modelLoadFailed(const std::string& loaderText) {
  return {Kind::modelLoadFailed, "Failed to load FaceRecognizer.mlmodelc: " + loaderText};
}

FaceEmbedderError FaceEmbedderError::inferenceFailed(const std::string& reason) {
  return {Kind::inferenceFailed, "CoreML face embedding failed: " + reason};
}

}  // namespace veltrim
