#pragma once
// The parameters of one page request, read one by one by key. A parameter that is absent or of
// another type takes its default and no error is reported; a list with one element of the wrong
// type counts as absent. Whole numbers take a JSON number's integer part (3.7 gives 3).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

class BridgeParams {
 public:
  /// Anything but an object counts as no parameters.
  explicit BridgeParams(json::Json params = json::Json::object());

  std::string text(const char* key, std::string fallback = {}) const;
  /// A number's integer part; a number beyond the 64-bit range takes the default.
  std::int64_t integer(const char* key, std::int64_t fallback) const;
  double number(const char* key, double fallback) const;
  bool boolean(const char* key, bool fallback) const;
  std::optional<std::vector<std::string>> textList(const char* key) const;
  std::optional<std::vector<json::Json>> objectList(const char* key) const;
  /// Embeddings: lists of numbers as 32-bit floats.
  std::optional<std::vector<std::vector<float>>> numberLists(const char* key) const;

  /// One JSON value as a list of 32-bit floats; none unless it is a list of numbers only.
  static std::optional<std::vector<float>> floats(const json::Json& value);
  /// One JSON value as a list of texts; none unless it is a list of texts only.
  static std::optional<std::vector<std::string>> texts(const json::Json& value);

  const json::Json& object() const { return params_; }

 private:
  const json::Json* find(const char* key) const;
  json::Json params_;
};

}  // namespace veltrim
