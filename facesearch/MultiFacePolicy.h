#pragma once
// How a group library treats a reference photo with several faces. The case text also names the
// library's avatar folder. json::caseFromName accepts exactly the texts below (letter case counts).
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"

namespace veltrim {

enum class MultiFacePolicy {
  prominentOnly,  ///< only the most prominent face of each photo
  allFaces        ///< every face; the member's embeddings then stand alone in a search
};

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::MultiFacePolicy> {
  static constexpr std::array cases{std::pair{MultiFacePolicy::prominentOnly, "prominentOnly"},
                                    std::pair{MultiFacePolicy::allFaces, "allFaces"}};
};
