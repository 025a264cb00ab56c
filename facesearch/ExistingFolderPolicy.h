#pragma once
// What the folder export does with a person folder that already exists at the destination.
// json::caseFromName accepts exactly the texts below (letter case counts).
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"

namespace veltrim {

enum class ExistingFolderPolicy {
  skipExistingFolder,  ///< a folder holding any entry not starting with "." is left alone, nothing copied
  mergeMissingFiles    ///< the folder is used and only what is missing is copied
};

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::ExistingFolderPolicy> {
  static constexpr std::array cases{std::pair{ExistingFolderPolicy::skipExistingFolder, "skipExistingFolder"},
                                    std::pair{ExistingFolderPolicy::mergeMissingFiles, "mergeMissingFiles"}};
};
