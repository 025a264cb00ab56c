#pragma once
// The response document of mode "auto-crop".
#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"
#include "sports/SportsPhotoResult.h"
#include "sports/SportsRunSummary.h"

namespace veltrim {

struct SportsCropResponse {
  std::int64_t version = 1;  ///< always 1
  double elapsedSeconds = 0;  ///< from the start of the run to the end of the summary
  SportsRunSummary summary;
  std::vector<SportsPhotoResult> results;  ///< one per photo of the request

  bool operator==(const SportsCropResponse&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &SportsCropResponse::version),
                      json::field("elapsedSeconds", &SportsCropResponse::elapsedSeconds),
                      json::field("summary", &SportsCropResponse::summary),
                      json::field("results", &SportsCropResponse::results)};
  }
};

}  // namespace veltrim
