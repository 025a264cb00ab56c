/*
 * Turns loosely typed JSON into C++ values, testing the JSON type before each conversion so that a
 * mismatch yields a fallback or an empty optional. The getters by key share one lookup, which
 * returns a pointer into the stored object, or null for a missing key. The list getters build
 * their result element by element and give it up at the first misfit, so a caller sees a complete
 * list or none.
 */
#include "facewindow/BridgeParams.h"

#include <cmath>
#include <limits>

namespace veltrim {

// The type is tested before the value is moved from. An array, a text or null becomes an empty
// object, so later lookups meet only an object and simply find nothing.
BridgeParams::BridgeParams(json::Json params)
    : params_(params.is_object() ? std::move(params) : json::Json::object()) {}

// The pointer refers into params_ and is good only as long as this object lives. A key whose value
// is JSON null is found, and then fails the type tests of the getters.
const json::Json* BridgeParams::find(const char* key) const {
  auto it = params_.find(key);
  return it == params_.end() ? nullptr : &*it;
}

std::string BridgeParams::text(const char* key, std::string fallback) const {
  const json::Json* v = find(key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::int64_t BridgeParams::integer(const char* key, std::int64_t fallback) const {
  const json::Json* v = find(key);
  if (!v || !v->is_number()) return fallback;
  // Unsigned values need their own range test: 9223372036854775808 fits 64 unsigned bits but is
  // one more than the signed maximum, so it gives the fallback.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? fallback
                                                                                     : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  // Truncation goes towards zero, so -3.7 gives -3. The range is tested before the cast because
  // converting a double that does not fit is undefined behaviour.
  const double whole = std::trunc(v->get<double>());
  // 2^63 itself is out of range; -2^63 is not.
  if (!std::isfinite(whole) || whole >= 0x1p63 || whole < -0x1p63) return fallback;
  return static_cast<std::int64_t>(whole);
}

double BridgeParams::number(const char* key, double fallback) const {
  const json::Json* v = find(key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

bool BridgeParams::boolean(const char* key, bool fallback) const {
  const json::Json* v = find(key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::vector<std::string>> BridgeParams::texts(const json::Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const json::Json& e : value) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<std::vector<float>> BridgeParams::floats(const json::Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<float> out;
  out.reserve(value.size());
  for (const json::Json& e : value) {
    if (!e.is_number()) return std::nullopt;
    out.push_back(static_cast<float>(e.get<double>()));
  }
  return out;
}

// An empty array gives an empty list, which callers can tell apart from the none of a missing key.
std::optional<std::vector<std::string>> BridgeParams::textList(const char* key) const {
  const json::Json* v = find(key);
  return v ? texts(*v) : std::nullopt;
}

std::optional<std::vector<json::Json>> BridgeParams::objectList(const char* key) const {
  const json::Json* v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<json::Json> out;
  out.reserve(v->size());
  for (const json::Json& e : *v) {
    if (!e.is_object()) return std::nullopt;
    out.push_back(e);
  }
  return out;
}

std::optional<std::vector<std::vector<float>>> BridgeParams::numberLists(const char* key) const {
  const json::Json* v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::vector<float>> out;
  out.reserve(v->size());
  for (const json::Json& e : *v) {
    // One bad inner list drops the whole result: [[1, 2], ["x"]] gives none, not [[1, 2]].
    std::optional<std::vector<float>> list = floats(e);
    if (!list) return std::nullopt;
    out.push_back(std::move(*list));
  }
  return out;
}

}  // namespace veltrim
