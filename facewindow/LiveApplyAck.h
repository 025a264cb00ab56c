#pragma once
// "ack_<seq>.json": the plug-in's answer to one apply command, handed to the page unchanged.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct LiveApplyAck {
  std::int64_t seq = 0;  ///< not compared with the command: the file name pairs them
  bool ok = false;
  std::int64_t updatedCount = 0;
  std::int64_t collectionCount = 0;
  std::string message;

  static constexpr auto jsonFields() {
    using A = LiveApplyAck;
    return std::tuple{json::field("seq", &A::seq), json::field("ok", &A::ok),
                      json::field("updatedCount", &A::updatedCount),
                      json::field("collectionCount", &A::collectionCount), json::field("message", &A::message)};
  }
};

}  // namespace veltrim
