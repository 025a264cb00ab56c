#pragma once
// The strict JSON codec every record of the system goes through.
//
// A record declares its fields once, in order, with their keys:
//
//   struct ScoringWeights {
//     double eyeOpen = 0.35;
//     double smile = 0.1;
//     static constexpr auto jsonFields() {
//       return std::tuple{json::field("eyeOpen", &ScoringWeights::eyeOpen),
//                         json::field("smile", &ScoringWeights::smile)};
//     }
//   };
//
// and both directions follow from that one table. The rules on input: every field is required
// (missing or null fails, naming the key path); std::optional fields may be missing or null;
// unknown keys are ignored; an integer takes only an integral number, a real any finite number,
// a bool only true/false, a text only a string, an enumeration only its exact case name.
// On output optional fields without a value are left out and a non-finite number fails the
// encoding (nlohmann alone would quietly write null).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltrim::json {

using Json = nlohmann::json;

/// A document that does not decode; the text names the key path and what was wrong.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value that cannot be written (a non-finite number, a text that is not UTF-8).
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// How a field may be absent.
enum class Presence {
  required,         ///< the key must be there and not null (std::optional members: may be absent)
  trueOrAbsent,     ///< a bool written only when true; absent or null reads as false
  nonEmptyOrAbsent  ///< a list written only when it has elements; absent or null reads as empty
};

template <class Record, class Member>
struct Field {
  const char* key;
  Member Record::*member;
  Presence presence = Presence::required;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(const char* key, Member Record::*member,
                                      Presence presence = Presence::required) {
  return {key, member, presence};
}

/// Case names of an enumeration, one table used by both directions:
///   template <> struct EnumNames<SelectionMode> {
///     static constexpr std::array cases{std::pair{SelectionMode::fixed, "fixed"}, ...};
///   };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::cases; };

template <NamedEnum E>
constexpr std::string_view caseName(E value) {
  for (const auto& [c, name] : EnumNames<E>::cases) {
    if (c == value) return name;
  }
  return {};
}

template <NamedEnum E>
constexpr std::optional<E> caseFromName(std::string_view text) {
  for (const auto& [c, name] : EnumNames<E>::cases) {
    if (text == name) return c;
  }
  return std::nullopt;
}

template <class T>
concept FieldRecord = requires { T::jsonFields(); };

/// Codec<T>: `static T decode(const Json&, const std::string& path)` and
/// `static Json encode(const T&)`. Specialise it for a type whose JSON form is not a field table.
template <class T, class Enable = void>
struct Codec;

template <class T>
T decodeValue(const Json& j, const std::string& path) {
  return Codec<T>::decode(j, path);
}

template <class T>
Json encodeValue(const T& value) {
  return Codec<T>::encode(value);
}

namespace detail {
std::string describe(const Json& j);
[[noreturn]] void fail(const std::string& path, const std::string& what);
std::string childPath(const std::string& path, std::string_view key);
std::string indexPath(const std::string& path, size_t index);
/// The double whose shortest form is the float's shortest form (0.1f is written 0.1, not
/// 0.10000000149011612) and which converts back to the same float.
double shortestFloat(float value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept Container = requires(T t) {
  typename T::value_type;
  t.empty();
} && !std::is_same_v<T, std::string>;
}  // namespace detail

template <>
struct Codec<bool> {
  static bool decode(const Json& j, const std::string& path) {
    if (!j.is_boolean()) detail::fail(path, "expected true or false, found " + detail::describe(j));
    return j.get<bool>();
  }
  static Json encode(bool v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T decode(const Json& j, const std::string& path) {
    if (j.is_number_integer()) {
      if (j.is_number_unsigned()) {
        auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) detail::fail(path, "integer out of range");
        return static_cast<T>(v);
      }
      auto v = j.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (std::is_signed_v<T> && v > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
        detail::fail(path, "integer out of range");
      return static_cast<T>(v);
    }
    if (j.is_number_float()) {
      // 2.0 is accepted for 2: the plug-in's JSON writer may not keep the distinction.
      double d = j.get<double>();
      if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          d < static_cast<double>(std::numeric_limits<T>::max()))
        return static_cast<T>(d);
      detail::fail(path, "expected an integer, found " + detail::describe(j));
    }
    detail::fail(path, "expected an integer, found " + detail::describe(j));
  }
  static Json encode(T v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T decode(const Json& j, const std::string& path) {
    if (!j.is_number()) detail::fail(path, "expected a number, found " + detail::describe(j));
    double d = j.get<double>();
    if (!std::isfinite(d)) detail::fail(path, "number out of range");
    if constexpr (std::is_same_v<T, float>) {
      // Past the largest float by half a step a double rounds to no finite float. (The largest
      // float's shortest form, 3.4028235e38, lies just above it and is still that float.)
      constexpr double kBeyondFloat = 0x1.ffffffp127;
      if (std::abs(d) >= kBeyondFloat) detail::fail(path, "number out of range");
    }
    return static_cast<T>(d);
  }
  static Json encode(T v) {
    if constexpr (std::is_same_v<T, float>) {
      return detail::shortestFloat(v);
    } else {
      return static_cast<double>(v);
    }
  }
};

template <>
struct Codec<std::string> {
  static std::string decode(const Json& j, const std::string& path) {
    if (!j.is_string()) detail::fail(path, "expected a text, found " + detail::describe(j));
    return j.get<std::string>();
  }
  static Json encode(const std::string& v) { return v; }
};

template <NamedEnum E>
struct Codec<E> {
  static E decode(const Json& j, const std::string& path) {
    if (!j.is_string()) detail::fail(path, "expected a case name, found " + detail::describe(j));
    auto value = caseFromName<E>(j.get_ref<const std::string&>());
    if (!value) detail::fail(path, "'" + j.get<std::string>() + "' names no case");
    return *value;
  }
  static Json encode(E v) { return std::string(caseName(v)); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> decode(const Json& j, const std::string& path) {
    if (!j.is_array()) detail::fail(path, "expected a list, found " + detail::describe(j));
    std::vector<T> out;
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) out.push_back(Codec<T>::decode(j[i], detail::indexPath(path, i)));
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(Codec<T>::encode(e));
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& j, const std::string& path) {
    if (!j.is_object()) detail::fail(path, "expected an object, found " + detail::describe(j));
    std::map<std::string, T> out;
    for (auto it = j.begin(); it != j.end(); ++it)
      out.emplace(it.key(), Codec<T>::decode(it.value(), detail::childPath(path, it.key())));
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [k, e] : v) out[k] = Codec<T>::encode(e);
    return out;
  }
};

template <FieldRecord R>
struct Codec<R> {
  static R decode(const Json& j, const std::string& path) {
    if (!j.is_object()) detail::fail(path, "expected an object, found " + detail::describe(j));
    R record{};
    std::apply([&](const auto&... f) { (readField(j, path, record, f), ...); }, R::jsonFields());
    return record;
  }
  static Json encode(const R& record) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { (writeField(out, record, f), ...); }, R::jsonFields());
    return out;
  }

 private:
  template <class M>
  static void readField(const Json& j, const std::string& path, R& record, const Field<R, M>& f) {
    const std::string keyPath = detail::childPath(path, f.key);
    auto it = j.find(f.key);
    const bool absent = it == j.end() || it->is_null();
    if constexpr (detail::IsOptional<M>::value) {
      if (absent) {
        record.*(f.member) = std::nullopt;
      } else {
        record.*(f.member) = Codec<typename M::value_type>::decode(*it, keyPath);
      }
    } else {
      if (absent) {
        if (f.presence == Presence::trueOrAbsent || f.presence == Presence::nonEmptyOrAbsent) {
          record.*(f.member) = M{};
          return;
        }
        detail::fail(keyPath, it == j.end() ? "missing" : "null where a value is required");
      }
      record.*(f.member) = Codec<M>::decode(*it, keyPath);
    }
  }

  template <class M>
  static void writeField(Json& out, const R& record, const Field<R, M>& f) {
    const M& value = record.*(f.member);
    if constexpr (detail::IsOptional<M>::value) {
      if (value) out[f.key] = Codec<typename M::value_type>::encode(*value);
    } else {
      if constexpr (std::is_same_v<M, bool>) {
        if (f.presence == Presence::trueOrAbsent && !value) return;
      }
      if constexpr (detail::Container<M>) {
        if (f.presence == Presence::nonEmptyOrAbsent && value.empty()) return;
      }
      out[f.key] = Codec<M>::encode(value);
    }
  }
};

/// Parses a document; invalid JSON (or text that is not UTF-8) fails with DecodeError.
Json parse(std::string_view bytes);

/// Decodes a whole document into T.
template <class T>
T decode(std::string_view bytes) {
  return Codec<T>::decode(parse(bytes), "");
}

template <class T>
T fromJson(const Json& j) {
  return Codec<T>::decode(j, "");
}

template <class T>
Json toJson(const T& value) {
  return Codec<T>::encode(value);
}

/// Pretty-printed with sorted keys: the command line's responses and "profiles.json".
std::string encodePretty(const Json& document);
/// Compact with sorted keys: the window's replies and what it writes for the plug-in.
std::string encodeCompact(const Json& document);

}  // namespace veltrim::json
