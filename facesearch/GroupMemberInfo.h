#pragma once
// One person of a group library: a subfolder of that person's photos, or one photo in the group
// folder.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct GroupMemberInfo {
  std::string id;    ///< "gm_", the member's position from 0, "_", the stable key of the name
  std::string name;  ///< the subfolder's name, or the photo's name without its extension
  std::string avatarPath;  ///< the first avatar; empty when none was made
  std::vector<std::string> sampleAvatarPaths;  ///< one per sample that got an avatar (may be shorter than embeddings)
  std::int64_t sampleCount = 0;  ///< number of embeddings
  std::int64_t oddCount = 0;     ///< samples that look like another person; 0 when all faces are taken
  std::vector<std::vector<float>> embeddings;  ///< unit length
  std::vector<std::string> sourcePaths;        ///< the member's reference photos
  std::int64_t faceCountInRefs = 0;  ///< faces taken from the reference photos
  bool splitEmbeddings = false;      ///< all faces taken: the embeddings are searched one by one

  GroupMemberInfo() = default;
  /// Without a face count the member counts one face per embedding.
  GroupMemberInfo(std::string id, std::string name, std::string avatarPath, std::vector<std::string> sampleAvatarPaths,
                  std::int64_t sampleCount, std::int64_t oddCount, std::vector<std::vector<float>> embeddings,
                  std::vector<std::string> sourcePaths = {}, std::optional<std::int64_t> faceCountInRefs = std::nullopt,
                  bool splitEmbeddings = false);

  static constexpr auto jsonFields() {
    using M = GroupMemberInfo;
    return std::tuple{json::field("id", &M::id),
                      json::field("name", &M::name),
                      json::field("avatarPath", &M::avatarPath),
                      json::field("sampleAvatarPaths", &M::sampleAvatarPaths),
                      json::field("sampleCount", &M::sampleCount),
                      json::field("oddCount", &M::oddCount),
                      json::field("embeddings", &M::embeddings),
                      json::field("sourcePaths", &M::sourcePaths),
                      json::field("faceCountInRefs", &M::faceCountInRefs),
                      json::field("splitEmbeddings", &M::splitEmbeddings)};
  }
};

}  // namespace veltrim
