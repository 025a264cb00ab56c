#pragma once
// A group folder loaded as a library of people.
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/GroupMemberInfo.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct GroupLibraryResult {
  std::string folderPath;  ///< as the caller gave it
  std::string groupName;   ///< the last component of folderPath
  std::vector<GroupMemberInfo> members;  ///< members with at least one usable sample, in library order
  std::vector<std::string> warnings;     ///< unreadable samples, faceless samples, left-out members, look-alikes

  static constexpr auto jsonFields() {
    using G = GroupLibraryResult;
    return std::tuple{json::field("folderPath", &G::folderPath), json::field("groupName", &G::groupName),
                      json::field("members", &G::members), json::field("warnings", &G::warnings)};
  }
};

}  // namespace veltrim
