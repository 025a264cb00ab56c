#include "platform/plist/BinaryPlist.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/plist/DecodedSize.h"

namespace veltrim::plist {

namespace {

using json::Json;

unsigned widthOf(std::uint64_t v) {
  unsigned width = 1;
  while (width < 8 && (v >> (8 * width)) != 0) ++width;
  return width;
}

void putBigEndian(std::string& out, std::uint64_t v, unsigned width) {
  char bytes[8];
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<char>((v >> (8 * (width - 1 - i))) & 0xFF);
  out.append(bytes, width);
}

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// UTF-8 to UTF-16 code units; anything but well-formed UTF-8 fails (a property list's texts are
// Unicode, and a reader would make something else of the bytes).
std::vector<std::uint16_t> utf16(std::string_view text) {
  std::vector<std::uint16_t> out;
  out.reserve(text.size());
  auto bad = [] { throw json::EncodeError("cannot encode a text that is not UTF-8 in a property list"); };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c = 0;
    std::size_t length = 0;
    if (lead < 0x80) {
      c = lead, length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F, length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F, length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07, length = 4;
    } else {
      bad();
    }
    if (length > text.size() - i) bad();
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) bad();
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
      bad();
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(c));
    }
    i += length;
  }
  return out;
}

// Our own writer, beside our reader: libplist 2.2's took over a minute to write a cache of 6000
// photos, and every run with one new photo rewrites the whole file. Two passes, each linear in the
// tree: the first numbers the objects (the root first, each container before its contents),
// sharing equal keys, short texts, integers and booleans through hash tables; the second writes
// them in that order.
class Writer {
 public:
  std::string write(const Json& root) {
    // References are as wide as the number of values needs, which bounds the number of objects;
    // the sharing rule depends on that width. A file whose sharing brings the count below a
    // width boundary pays a byte per reference more than it would need, nothing worse.
    const std::uint64_t values = countValues(root, 0);
    refWidth_ = widthOf(values);
    objects_.reserve(values);
    refs_.reserve(values);
    number(root);
    std::string out = "bplist00";
    out.reserve(objects_.size() * (10 + refWidth_) + payload_ + 64);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& o : objects_) {
      offsets.push_back(out.size());
      emit(o, out);
    }
    const std::uint64_t tableAt = out.size();
    const unsigned offsetWidth = widthOf(offsets.empty() ? 0 : offsets.back());
    for (const std::uint64_t at : offsets) putBigEndian(out, at, offsetWidth);
    out.append(6, '\0');  // unused, then the sort version
    out.push_back(static_cast<char>(offsetWidth));
    out.push_back(static_cast<char>(refWidth_));
    putBigEndian(out, objects_.size(), 8);
    putBigEndian(out, 0, 8);  // the root is the first object
    putBigEndian(out, tableAt, 8);
    return out;
  }

 private:
  // One object of the file: a value of the tree, or a dictionary key (value == nullptr). The
  // references of a container are `refCount` entries of refs_ from `firstRef`. Kept small: a
  // large cache has millions.
  struct Object {
    const Json* value;
    const std::string* key;
    std::uint64_t firstRef = 0;
    std::uint32_t refCount = 0;
  };

  // The number of values of the tree, dictionary keys included; checks the depth and the numbers
  // on the way, so nothing is numbered before the tree is known to be writable.
  std::uint64_t countValues(const Json& v, int depth) {
    if (depth > kMaxDepth) throw json::EncodeError("property list nested too deeply");
    switch (v.type()) {
      case Json::value_t::object: {
        std::uint64_t n = 1;
        for (const auto& e : v) n += 1 + countValues(e, depth + 1);
        return n;
      }
      case Json::value_t::array: {
        std::uint64_t n = 1;
        for (const auto& e : v) n += countValues(e, depth + 1);
        return n;
      }
      case Json::value_t::number_float:
        if (!std::isfinite(v.get<double>())) throw json::EncodeError("cannot encode a non-finite number in a property list");
        return 1;
      case Json::value_t::null:
      case Json::value_t::discarded: throw json::EncodeError("a property list cannot hold null");
      default: return 1;
    }
  }

  std::uint64_t add(const Json* value, const std::string* key = nullptr) {
    objects_.push_back(Object{value, key});
    return objects_.size() - 1;
  }

  // A text is shared when the reference width lets its decoded size stay within the reader's
  // bound: non-ASCII texts are stored as UTF-16, at most two bytes per byte of UTF-8.
  std::uint64_t text(const std::string& s, const Json* value) {
    const std::uint64_t stored = isAscii(s) ? s.size() : 2 * s.size();
    if (!mayShare(stored, refWidth_)) return add(value, &s);
    auto [it, added] = texts_.try_emplace(s, objects_.size());
    if (added) add(value, &s);
    return it->second;
  }

  // Integers and booleans are shared by their value, so 3 and 3u are one object. Reals are not
  // looked up: measurements rarely repeat, and the table of the million distinct reals of a
  // 6000-photo cache took most of the writing time.
  std::uint64_t scalar(const Json& v) {
    std::uint64_t bits = 0;
    unsigned kind = 0;
    switch (v.type()) {
      case Json::value_t::boolean: kind = 0, bits = v.get<bool>(); break;
      case Json::value_t::number_integer: kind = 1, bits = static_cast<std::uint64_t>(v.get<std::int64_t>()); break;
      default:
        bits = v.get<std::uint64_t>();
        kind = bits > static_cast<std::uint64_t>(INT64_MAX) ? 2 : 1;
    }
    auto [it, added] = scalars_[kind].try_emplace(bits, objects_.size());
    if (added) add(&v);
    return it->second;
  }

  std::uint64_t number(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object: {
        const std::uint64_t self = add(&v);
        const std::size_t keys = place(self, 2 * v.size()), values = keys + v.size();
        std::size_t i = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++i) {
          refs_[keys + i] = text(it.key(), nullptr);
          const std::uint64_t ref = number(it.value());
          refs_[values + i] = ref;
        }
        return self;
      }
      case Json::value_t::array: {
        const std::uint64_t self = add(&v);
        std::size_t slot = place(self, v.size());
        for (const auto& e : v) {
          const std::uint64_t ref = number(e);
          refs_[slot++] = ref;
        }
        return self;
      }
      case Json::value_t::string: return text(v.get_ref<const std::string&>(), &v);
      case Json::value_t::binary:  // data is never shared: prints are long
        payload_ += v.get_binary().size();
        return add(&v);
      case Json::value_t::number_float: return add(&v);
      default: return scalar(v);
    }
  }

  // Reserves the references of a container (filled as its contents are numbered: refs_ may move
  // meanwhile, so by index); returns the first.
  std::size_t place(std::uint64_t container, std::size_t count) {
    if (count > UINT32_MAX) throw json::EncodeError("property list container too large");
    const std::size_t first = refs_.size();
    objects_[container].firstRef = first;
    objects_[container].refCount = static_cast<std::uint32_t>(count);
    refs_.resize(first + count);
    return first;
  }

  // A marker with its count: in the low nibble below 15, otherwise in the integer that follows.
  static void marker(std::string& out, unsigned kind, std::uint64_t count) {
    if (count < 15) {
      out.push_back(static_cast<char>((kind << 4) | count));
      return;
    }
    out.push_back(static_cast<char>((kind << 4) | 0xF));
    integer(out, count);
  }

  // Apple's rule: one, two or four bytes hold unsigned values, eight bytes a signed one, and the
  // unsigned values beyond it take sixteen bytes (the upper eight zero).
  static void integer(std::string& out, std::uint64_t v, bool negative = false) {
    if (negative || (v > 0xFFFFFFFFu && v <= static_cast<std::uint64_t>(INT64_MAX))) {
      out.push_back(static_cast<char>(0x13));
      putBigEndian(out, v, 8);
    } else if (v > static_cast<std::uint64_t>(INT64_MAX)) {
      out.push_back(static_cast<char>(0x14));
      putBigEndian(out, 0, 8);
      putBigEndian(out, v, 8);
    } else {
      const unsigned width = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4;
      out.push_back(static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : 2)));
      putBigEndian(out, v, width);
    }
  }

  void references(std::string& out, const Object& o) const {
    for (std::size_t i = 0; i < o.refCount; ++i) putBigEndian(out, refs_[o.firstRef + i], refWidth_);
  }

  void emit(const Object& o, std::string& out) const {
    if (!o.value || o.value->is_string()) {
      const std::string& s = o.value ? o.value->get_ref<const std::string&>() : *o.key;
      if (isAscii(s)) {
        marker(out, 0x5, s.size());
        out.append(s);
        return;
      }
      const std::vector<std::uint16_t> units = utf16(s);
      marker(out, 0x6, units.size());
      for (const std::uint16_t u : units) putBigEndian(out, u, 2);
      return;
    }
    const Json& v = *o.value;
    switch (v.type()) {
      case Json::value_t::object:
        marker(out, 0xD, o.refCount / 2);
        references(out, o);
        return;
      case Json::value_t::array:
        marker(out, 0xA, o.refCount);
        references(out, o);
        return;
      case Json::value_t::binary: {
        const auto& b = v.get_binary();
        marker(out, 0x4, b.size());
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return;
      }
      case Json::value_t::boolean: out.push_back(static_cast<char>(v.get<bool>() ? 0x09 : 0x08)); return;
      case Json::value_t::number_integer: {
        const std::int64_t i = v.get<std::int64_t>();
        integer(out, static_cast<std::uint64_t>(i), i < 0);
        return;
      }
      case Json::value_t::number_unsigned: integer(out, v.get<std::uint64_t>()); return;
      default: {
        const double d = v.get<double>();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        out.push_back(static_cast<char>(0x23));
        putBigEndian(out, bits, 8);
      }
    }
  }

  unsigned refWidth_ = 1;
  std::vector<Object> objects_;
  std::vector<std::uint64_t> refs_;
  std::unordered_map<std::string_view, std::uint64_t> texts_;
  std::unordered_map<std::uint64_t, std::uint64_t> scalars_[3];
  std::uint64_t payload_ = 0;  // bytes of data, to size the output once
};

}  // namespace

std::string encodeBinary(const Json& value) { return Writer().write(value); }

}  // namespace veltrim::plist
