#pragma once
// The response of mode "inspect-reference" and the window's reply to a reference inspection.
#include <cstdint>
#include <tuple>
#include <vector>

#include "facesearch/InspectedReferencePhoto.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct InspectReferenceResponse {
  std::vector<InspectedReferencePhoto> photos;  ///< one per request path, in request order
  /// Ascending positions of the embeddings that look like another person, counted over the
  /// existing embeddings first and then each photo's chosen face, in photo order.
  std::vector<std::int64_t> oddIndices;

  static constexpr auto jsonFields() {
    using R = InspectReferenceResponse;
    return std::tuple{json::field("photos", &R::photos), json::field("oddIndices", &R::oddIndices)};
  }
};

}  // namespace veltrim
