#pragma once
// The request of mode "inspect-reference" (the window builds the same record in memory).
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct InspectReferenceRequest {
  std::vector<std::string> paths;  ///< the reference photos, in reporting order
  /// Receives the thumbnails and face crops; without one the inspection uses its own temporary folder.
  std::optional<std::string> thumbDir;
  /// Embeddings already held for the same person. An empty list means the same as none, so it
  /// reads and writes as an absent key.
  std::vector<std::vector<float>> existingEmbeddings;

  static constexpr auto jsonFields() {
    using R = InspectReferenceRequest;
    return std::tuple{json::field("paths", &R::paths), json::field("thumbDir", &R::thumbDir),
                      json::field("existingEmbeddings", &R::existingEmbeddings, json::Presence::nonEmptyOrAbsent)};
  }
};

}  // namespace veltrim
