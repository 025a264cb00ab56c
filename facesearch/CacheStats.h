#pragma once
// What the face index holds, as the window shows it.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct CacheStats {
  std::string cachePath;        ///< the index file
  std::int64_t entryCount = 0;  ///< entries in this instance's memory
  std::uint64_t totalBytes = 0;  ///< the index file plus the files under the default "thumbs" folder

  static constexpr auto jsonFields() {
    using S = CacheStats;
    return std::tuple{json::field("cachePath", &S::cachePath), json::field("entryCount", &S::entryCount),
                      json::field("totalBytes", &S::totalBytes)};
  }
};

}  // namespace veltrim
