#pragma once
// Why no face embedding could be made: the model folder is nowhere to be found, it does not load,
// or the loaded model cannot embed. Callers show the text as the photo's error or warning.
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrim {

class FaceEmbedderError : public std::runtime_error {
 public:
  enum class Kind {
    modelNotFound,    ///< "FaceRecognizer.mlmodelc not found. Searched: " and the folders, joined with ", "
    modelLoadFailed,  ///< "Failed to load FaceRecognizer.mlmodelc: " and the loader's text
    inferenceFailed,  ///< "CoreML face embedding failed: " and the reason
  };

  static FaceEmbedderError modelNotFound(std::vector<std::string> searched);
  static FaceEmbedderError modelLoadFailed(const std::string& loaderText);
  static FaceEmbedderError inferenceFailed(const std::string& reason);

  Kind kind() const { return kind_; }
  /// The searched folders, in search order (modelNotFound only).
  const std::vector<std::string>& searched() const { return searched_; }

 private:
  FaceEmbedderError(Kind kind, const std::string& text, std::vector<std::string> searched = {})
      : std::runtime_error(text), kind_(kind), searched_(std::move(searched)) {}

  Kind kind_;
  std::vector<std::string> searched_;
};

}  // namespace veltrim
