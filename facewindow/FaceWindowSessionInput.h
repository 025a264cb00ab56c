#pragma once
// The session file the plug-in writes before it starts the window: read once at start. The window
// writes it back, with its current photos and source name, as the page's "getSession" answer.
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/FaceSearchPhotoInput.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceWindowSessionInput {
  /// The collection set the window offers when the session names none of its own.
  static constexpr const char* defaultCollectionSet = "Lọc Khuôn Mặt AI";
  /// The source name of a session without one.
  static constexpr const char* defaultSourceName = "Lightroom Classic";

  std::optional<std::string> sourceName;
  std::optional<std::string> activePhotoPath;
  std::optional<std::string> activePhotoId;
  std::optional<std::string> activePhotoName;
  std::optional<std::vector<std::string>> selectedRefPaths;
  std::vector<FaceSearchPhotoInput> photos;
  /// Built sessions carry the default; a decoded one without the key has none.
  std::optional<std::string> defaultCollectionRoot = std::string(defaultCollectionSet);
  std::optional<std::map<std::string, std::string>> initialPrefs;

  std::string sourceNameOrDefault() const { return sourceName.value_or(defaultSourceName); }

  static constexpr auto jsonFields() {
    using S = FaceWindowSessionInput;
    return std::tuple{json::field("sourceName", &S::sourceName),
                      json::field("activePhotoPath", &S::activePhotoPath),
                      json::field("activePhotoId", &S::activePhotoId),
                      json::field("activePhotoName", &S::activePhotoName),
                      json::field("selectedRefPaths", &S::selectedRefPaths),
                      json::field("photos", &S::photos),
                      json::field("defaultCollectionRoot", &S::defaultCollectionRoot),
                      json::field("initialPrefs", &S::initialPrefs)};
  }
};

}  // namespace veltrim
