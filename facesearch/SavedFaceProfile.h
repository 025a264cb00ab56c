#pragma once
// One saved person: an element of "profiles.json" and of the window's replies about profiles.
// Everything but id and createdAt may change in place (a rename changes the name).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct SavedFaceProfile {
  std::string id;    ///< "pf_" and 12 lower-case hex digits, fixed for the profile's life
  std::string name;  ///< trimmed; unique among the profiles regardless of letter case
  std::int64_t createdAt = 0;  ///< whole seconds since 1970 of the last save with samples; a rename keeps it
  std::string avatarPath;      ///< the first sample's avatar; empty without samples
  std::vector<std::string> sampleAvatarPaths;  ///< one per sample, in sample order
  std::vector<std::vector<float>> embeddings;  ///< one per sample, unit length, in sample order
  std::int64_t oddCount = 0;                   ///< samples that look like another person

  static constexpr auto jsonFields() {
    using P = SavedFaceProfile;
    return std::tuple{json::field("id", &P::id),
                      json::field("name", &P::name),
                      json::field("createdAt", &P::createdAt),
                      json::field("avatarPath", &P::avatarPath),
                      json::field("sampleAvatarPaths", &P::sampleAvatarPaths),
                      json::field("embeddings", &P::embeddings),
                      json::field("oddCount", &P::oddCount)};
  }
};

}  // namespace veltrim
