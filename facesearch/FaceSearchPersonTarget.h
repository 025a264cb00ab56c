#pragma once
// One person a face search looks for.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchPersonTarget {
  std::string id;    ///< copied into each match as personId
  std::string name;  ///< copied into each match as personName
  std::vector<std::vector<float>> embeddings;  ///< the person's reference embeddings
  /// true: each embedding stands alone and no centre is formed. Kept as read (absent stays
  /// absent) so that a target written back says what it was given.
  std::optional<bool> splitEmbeddings;

  /// Only true switches the person's centre off; false, null and absent all keep it.
  bool splitsEmbeddings() const { return splitEmbeddings.value_or(false); }

  static constexpr auto jsonFields() {
    using T = FaceSearchPersonTarget;
    return std::tuple{json::field("id", &T::id), json::field("name", &T::name),
                      json::field("embeddings", &T::embeddings), json::field("splitEmbeddings", &T::splitEmbeddings)};
  }
};

}  // namespace veltrim
