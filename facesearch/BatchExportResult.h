#pragma once
// The outcome of one folder export.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct BatchExportResult {
  bool cancelled = false;  ///< stopped early at the caller's request
  std::string destFolder;  ///< the last component of destPath
  std::string destPath;
  std::int64_t foldersCreated = 0;  ///< person folders prepared (created or found and used)
  std::int64_t foldersSkipped = 0;  ///< person folders left alone
  std::int64_t copied = 0;          ///< files copied, RAW companions included
  std::int64_t filesSkipped = 0;    ///< files whose name already existed at the destination
  std::vector<std::string> errors = {};  ///< one per failed folder or file, in the order met

  static constexpr auto jsonFields() {
    using R = BatchExportResult;
    return std::tuple{json::field("cancelled", &R::cancelled),
                      json::field("destFolder", &R::destFolder),
                      json::field("destPath", &R::destPath),
                      json::field("foldersCreated", &R::foldersCreated),
                      json::field("foldersSkipped", &R::foldersSkipped),
                      json::field("copied", &R::copied),
                      json::field("filesSkipped", &R::filesSkipped),
                      json::field("errors", &R::errors)};
  }
};

}  // namespace veltrim
