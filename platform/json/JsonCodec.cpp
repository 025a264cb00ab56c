#include "platform/json/JsonCodec.h"

#include <charconv>
#include <system_error>

namespace veltrim::json {

namespace detail {

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return j.get<bool>() ? "true" : "false";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return j.dump();
    default: return "a value of another kind";
  }
}

void fail(const std::string& path, const std::string& what) {
  throw DecodeError(path.empty() ? what : "key '" + path + "': " + what);
}

std::string childPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string indexPath(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

double shortestFloat(float value) {
  if (!std::isfinite(value)) return value;  // refused at the encoding, naming its place
  char buffer[64];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  double shortest = 0;
  const auto parsed = std::from_chars(buffer, printed.ptr, shortest);
  // The nearest double to a decimal of at most nine digits prints as those digits again; should
  // that double ever round to another float, the float's exact value is written instead.
  if (parsed.ec != std::errc() || static_cast<float>(shortest) != value) return static_cast<double>(value);
  return shortest;
}

}  // namespace detail

Json parse(std::string_view bytes) {
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    // parse_error for syntax, out_of_range for numbers such as 1e400 that overflow a double
    throw DecodeError(std::string("the data is not valid JSON: ") + e.what());
  }
}

namespace {

// nlohmann writes NaN and infinities as null; refuse them instead, naming where they stand.
void requireFinite(const Json& j, const std::string& path) {
  switch (j.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(j.get<double>()))
        throw EncodeError("cannot encode a non-finite number at '" + (path.empty() ? std::string("$") : path) + "'");
      break;
    case Json::value_t::array:
      for (size_t i = 0; i < j.size(); ++i) requireFinite(j[i], detail::indexPath(path, i));
      break;
    case Json::value_t::object:
      for (auto it = j.begin(); it != j.end(); ++it) requireFinite(it.value(), detail::childPath(path, it.key()));
      break;
    default:
      break;
  }
}

std::string dump(const Json& document, int indent) {
  requireFinite(document, "");
  try {
    return document.dump(indent);
  } catch (const Json::type_error& e) {
    throw EncodeError(std::string("cannot encode the document: ") + e.what());
  }
}

}  // namespace

std::string encodePretty(const Json& document) { return dump(document, 2); }

std::string encodeCompact(const Json& document) { return dump(document, -1); }

}  // namespace veltrim::json
