/*
 * Builds a group member from its parts, moving the strings and lists in and taking the face count
 * from the embeddings when the caller gives none.
 */
#include "facesearch/GroupMemberInfo.h"

#include <utility>

namespace veltrim {

// The default count reads this->embeddings because the parameter of that name is already moved
// from, so embeddings must stay declared before faceCountInRefs.
GroupMemberInfo::GroupMemberInfo(std::string id, std::string name, std::string avatarPath,
                                 std::vector<std::string> sampleAvatarPaths, std::int64_t sampleCount,
                                 std::int64_t oddCount, std::vector<std::vector<float>> embeddings,
                                 std::vector<std::string> sourcePaths, std::optional<std::int64_t> faceCountInRefs,
                                 bool splitEmbeddings)
    : id(std::move(id)),
      name(std::move(name)),
      avatarPath(std::move(avatarPath)),
      sampleAvatarPaths(std::move(sampleAvatarPaths)),
      sampleCount(sampleCount),
      oddCount(oddCount),
      embeddings(std::move(embeddings)),
      sourcePaths(std::move(sourcePaths)),
      faceCountInRefs(faceCountInRefs.value_or(static_cast<std::int64_t>(this->embeddings.size()))),
      splitEmbeddings(splitEmbeddings) {}

}  // namespace veltrim
