#include "platform/plist/BinaryPlist.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/DecodedSize.h"

namespace veltrim::plist {

namespace {

using json::Json;

// Our own reader: the cache file is outside input, and libplist 2.2's reader aborts on
// malformed files (assertions on strings and keys with NUL bytes, found by fuzzing). Every offset,
// length and reference is checked against the data before use. A writer shares equal values, and a
// value may legitimately be referenced from thousands of places (the same photo under many paths),
// so the sharing itself is not limited: what is bounded is the size of the decoded tree, in
// proportion to the file (see DecodedSize.h), so a small file cannot blow up into a huge tree.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  Json read() {
    if (b_.size() < 8 + 32) fail("too short");
    const std::size_t t = b_.size() - 32;
    offsetSize_ = u8(t + 6);
    refSize_ = u8(t + 7);
    numObjects_ = be(t + 8, 8);
    const std::uint64_t top = be(t + 16, 8);
    tableOffset_ = be(t + 24, 8);
    if (!validWidth(offsetSize_) || !validWidth(refSize_)) fail("bad trailer");
    if (numObjects_ == 0 || top >= numObjects_) fail("bad trailer");
    if (tableOffset_ < 8 || tableOffset_ > t || numObjects_ > (t - tableOffset_) / offsetSize_) fail("bad offset table");
    sizeLeft_ = decodedSizeBound(b_.size());
    return object(top, 0);
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw json::DecodeError(std::string("malformed binary property list: ") + what);
  }
  // Any width of one to eight bytes: writers use the narrowest that fits, so a file of
  // 64 KiB to 16 MiB has three-byte offsets.
  static bool validWidth(unsigned w) { return w >= 1 && w <= 8; }

  unsigned u8(std::size_t at) const {
    if (at >= b_.size()) fail("offset out of range");
    return static_cast<unsigned char>(b_[at]);
  }
  std::uint64_t be(std::size_t at, unsigned width) const {
    if (width > 8 || at > b_.size() || width > b_.size() - at) fail("offset out of range");
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b_[at + i]);
    return v;
  }
  std::size_t objectOffset(std::uint64_t ref) const {
    if (ref >= numObjects_) fail("reference out of range");
    const std::uint64_t off = be(static_cast<std::size_t>(tableOffset_ + ref * offsetSize_), offsetSize_);
    if (off < 8 || off >= tableOffset_) fail("object offset out of range");
    return static_cast<std::size_t>(off);
  }
  // The count that follows a marker: in its low nibble, or in an integer object after it.
  std::uint64_t count(std::size_t& at, unsigned low) const {
    if (low != 0xF) return low;
    const unsigned marker = u8(at);
    if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) fail("bad length");
    const unsigned width = 1u << (marker & 0xF);
    const std::uint64_t n = be(at + 1, width);
    at += 1 + width;
    return n;
  }
  void need(std::size_t at, std::uint64_t n) const {
    if (at > tableOffset_ || n > tableOffset_ - at) fail("object runs past its data");
  }
  // Charged before each value is built, its text or data bytes before they are copied out.
  void spend(std::uint64_t n) {
    if (n > sizeLeft_) fail("decodes to more than the file can hold");
    sizeLeft_ -= n;
  }

  Json object(std::uint64_t ref, int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    spend(kDecodedValueSize);
    std::size_t at = objectOffset(ref);
    const unsigned marker = u8(at++);
    const unsigned high = marker >> 4, low = marker & 0xF;
    switch (high) {
      case 0x0:
        if (marker == 0x08) return false;
        if (marker == 0x09) return true;
        fail("null or fill where a value belongs");
      case 0x1: {
        if (low == 4) {  // 16 bytes: how unsigned values above 2^63 are written
          if (be(at, 8) != 0) fail("integer too wide");
          return be(at + 8, 8);
        }
        if (low > 4) fail("integer too wide");
        const unsigned width = 1u << low;
        const std::uint64_t v = be(at, width);
        if (width == 8) return static_cast<std::int64_t>(v);  // 8-byte integers are signed
        return static_cast<std::int64_t>(v);
      }
      case 0x2: {
        double d = 0;
        if (low == 2) {
          const auto bits = static_cast<std::uint32_t>(be(at, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          d = f;
        } else if (low == 3) {
          const std::uint64_t bits = be(at, 8);
          std::memcpy(&d, &bits, 8);
        } else {
          fail("bad real width");
        }
        if (!std::isfinite(d)) fail("non-finite real");
        return d;
      }
      case 0x4: {
        const std::uint64_t n = count(at, low);
        need(at, n);
        spend(n);
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.data() + at);
        return Json::binary(std::vector<std::uint8_t>(p, p + n));
      }
      case 0x5: {
        const std::uint64_t n = count(at, low);
        need(at, n);
        spend(n);
        std::string text(b_.substr(at, static_cast<std::size_t>(n)));
        // Passed on, a byte beyond ASCII would be a text that is not UTF-8, which nothing can
        // write again (a cache holding one could never be saved).
        for (const char c : text)
          if (static_cast<unsigned char>(c) >= 0x80) fail("non-ASCII byte in an ASCII string");
        return text;
      }
      case 0x6: {
        const std::uint64_t n = count(at, low);
        if (n > std::numeric_limits<std::uint64_t>::max() / 2) fail("string too long");
        need(at, n * 2);
        spend(n * 2);
        return utf16(at, static_cast<std::size_t>(n));
      }
      case 0xA: {
        const std::uint64_t n = count(at, low);
        // More elements than objects is fine: a writer shares equal values.
        need(at, 0);
        if (n > (tableOffset_ - at) / refSize_) fail("object runs past its data");
        Json out = Json::array();
        for (std::uint64_t i = 0; i < n; ++i)
          out.push_back(object(be(static_cast<std::size_t>(at + i * refSize_), refSize_), depth + 1));
        return out;
      }
      case 0xD: {
        const std::uint64_t n = count(at, low);
        if (n > numObjects_) fail("dictionary larger than the file");  // its keys differ
        need(at, 2 * n * refSize_);
        Json out = Json::object();
        for (std::uint64_t i = 0; i < n; ++i) {
          Json key = object(be(static_cast<std::size_t>(at + i * refSize_), refSize_), depth + 1);
          if (!key.is_string()) fail("dictionary key is not a string");
          out[key.get<std::string>()] = object(be(static_cast<std::size_t>(at + (n + i) * refSize_), refSize_), depth + 1);
        }
        return out;
      }
      default:
        fail("a kind of value records do not use");  // dates, UIDs, sets
    }
  }

  // UTF-16 (big-endian) to UTF-8; an unpaired surrogate fails.
  std::string utf16(std::size_t at, std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t c = static_cast<std::uint32_t>(be(at + 2 * i, 2));
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 >= n) fail("unpaired surrogate");
        const auto lo = static_cast<std::uint32_t>(be(at + 2 * (i + 1), 2));
        if (lo < 0xDC00 || lo > 0xDFFF) fail("unpaired surrogate");
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        fail("unpaired surrogate");
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  }

  std::string_view b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t numObjects_ = 0, tableOffset_ = 0, sizeLeft_ = 0;
};

}  // namespace

Json decodeBinary(std::string_view bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "bplist00", 8) != 0)
    throw json::DecodeError("not a binary property list");
  return Reader(bytes).read();
}

}  // namespace veltrim::plist
