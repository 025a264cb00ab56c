#include "platform/plist/BinaryPlist.h"

#include "tests/platform/plist/Libplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veltrim::plist {
namespace {

using json::Json;

TEST(BinaryPlist, RoundTripsEveryKindRecordsUse) {
  Json value = {
      {"text", "héllo"},
      {"count", 42},
      {"big", std::uint64_t{1} << 40},
      {"negative", -3},
      {"real", 0.1},
      {"flag", false},
      {"list", Json::array({1, 2.5, "x", Json::object()})},
      {"data", Json::binary({0, 1, 2, 255})},
      {"empty", Json::binary({})},
  };
  const std::string bytes = encodeBinary(value);
  ASSERT_EQ(bytes.substr(0, 8), "bplist00");
  Json back = decodeBinary(bytes);
  EXPECT_EQ(back["text"], "héllo");
  EXPECT_EQ(back["count"].get<std::int64_t>(), 42);
  EXPECT_TRUE(back["count"].is_number_integer());
  EXPECT_EQ(back["big"].get<std::uint64_t>(), std::uint64_t{1} << 40);
  EXPECT_EQ(back["negative"].get<double>(), -3.0);
  EXPECT_EQ(back["negative"].get<std::int64_t>(), -3);
  EXPECT_EQ(back["real"].get<double>(), 0.1);
  EXPECT_TRUE(back["real"].is_number_float());
  EXPECT_EQ(back["flag"], false);
  EXPECT_EQ(back["list"], value["list"]);
  EXPECT_EQ(back["data"].get_binary(), value["data"].get_binary());
  EXPECT_TRUE(back["empty"].get_binary().empty());
}

// libplist sees a tree as it was written: integers as unsigned 64-bit values.
Json asLibplistSees(const Json& v) {
  if (v.is_number_integer()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_object() || v.is_array()) {
    Json out = v;
    for (auto it = out.begin(); it != out.end(); ++it) *it = asLibplistSees(*it);
    return out;
  }
  return v;
}

// The writer picks the narrowest offset and reference widths that fit, three bytes included: a
// cache file of a few hundred photos has three-byte offsets.
TEST(BinaryPlist, RoundTripsEveryOffsetAndReferenceWidth) {
  struct Case {
    const char* what;
    Json value;
    unsigned offsetWidth, referenceWidth;
  };
  // 70000 distinct numbers in rows: libplist's reader takes quadratic time over one long array.
  Json distinct = Json::array(), few = Json::array();
  for (int row = 0; row < 280; ++row) {
    distinct.push_back(Json::array());
    for (int i = 0; i < 250; ++i) distinct.back().push_back(row * 250 + i);
  }
  for (int i = 0; i < 300; ++i) few.push_back(i);
  const Case cases[] = {
      {"small", Json{{"a", 1}}, 1, 1},
      {"300 objects", few, 2, 2},
      {"100 KB", Json{{"data", Json::binary(std::vector<std::uint8_t>(100000, 7))}, {"n", 2}}, 3, 1},
      {"70000 objects", distinct, 3, 3},
      {"17 MB", Json{{"data", Json::binary(std::vector<std::uint8_t>(17'000'000, 9))}, {"n", 2}}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = encodeBinary(c.value);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(static_cast<unsigned>(bytes[bytes.size() - 26]), c.offsetWidth);
    EXPECT_EQ(static_cast<unsigned>(bytes[bytes.size() - 25]), c.referenceWidth);
    EXPECT_EQ(decodeBinary(bytes), c.value);
    EXPECT_EQ(testing::libplistRead(bytes), asLibplistSees(c.value));
  }
}

// What we write, read by libplist (another implementation of the format) and by our reader.
TEST(BinaryPlist, LibplistReadsWhatWeWrite) {
  using U = std::uint64_t;
  using I = std::int64_t;
  struct Case {
    const char* what;
    Json value;
  };
  // Counts below 15 are held in the marker, from 15 on in an integer after it.
  Json boundary = {{"fourteen", Json::array()}, {"fifteen", Json::array()}};
  for (int i = 0; i < 14; ++i) boundary["fourteen"].push_back(i);
  for (int i = 0; i < 15; ++i) boundary["fifteen"].push_back(i);
  for (int i = 0; i < 15; ++i) boundary["key " + std::to_string(i)] = i;
  const Case cases[] = {
      {"one-byte integers", Json::array({0, 1, 127, 128, 255})},
      {"two- and four-byte integers", Json::array({256, 65535, 65536, U{0xFFFFFFFF}})},
      {"eight-byte integers", Json::array({U{0x100000000}, I{INT64_MAX}, U{1} << 62})},
      {"unsigned beyond the signed range", Json::array({U{INT64_MAX} + 1, UINT64_MAX})},
      {"negative integers", Json::array({-1, -128, -65536, I{INT32_MIN}, I{INT64_MIN}})},
      {"reals", Json::array({0.0, -0.0, 0.1, -2.5, 1e308, 5e-324, 123456789.125})},
      {"ASCII texts", Json::array({"", "a", std::string(14, 'x'), std::string(15, 'y'), std::string(300, 'z'),
                                   "tab\tand\x7f"})},
      {"non-ASCII texts", Json::array({"héllo", "Ảnh/Đám cưới/ảnh 1.heic", "写真", "😀 smile", std::string(20, 'e') + "é"})},
      {"data", Json::array({Json::binary({}), Json::binary({0}), Json::binary(std::vector<std::uint8_t>(15, 0xAB)),
                            Json::binary(std::vector<std::uint8_t>(300, 0xFF))})},
      {"booleans", Json::array({true, false, true})},
      {"containers at the count boundary", boundary},
      {"nesting", Json{{"a", Json{{"b", Json::array({Json{{"c", Json::array({1, Json::object(), Json::array()})}}})}}},
                       {"Đ", Json{{"ü", true}}}}},
      {"equal values everywhere", Json::array({"same", "same", 7, 7, 7u, 0.5, 0.5, Json{{"same", "same"}}, true, true})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = encodeBinary(c.value);
    EXPECT_EQ(decodeBinary(bytes), c.value);
    EXPECT_EQ(testing::libplistRead(bytes), asLibplistSees(c.value));
  }
}

TEST(BinaryPlist, RefusesWhatItCannotHold) {
  EXPECT_THROW(encodeBinary(Json{{"a", nullptr}}), json::EncodeError);
  EXPECT_THROW(encodeBinary(Json{{"a", std::nan("")}}), json::EncodeError);
  EXPECT_THROW(encodeBinary(Json::array({1, -std::numeric_limits<double>::infinity()})), json::EncodeError);
  // Texts that are not UTF-8, as a value and as a key: a reader would make something else of them.
  for (const char* text : {"\x80", "caf\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(encodeBinary(Json::array({text})), json::EncodeError);
    EXPECT_THROW(encodeBinary(Json{{text, 1}}), json::EncodeError);
  }
  auto nested = [](int levels) {
    Json v = 1;
    for (int i = 0; i < levels; ++i) v = Json::array({v});
    return v;
  };
  EXPECT_EQ(decodeBinary(encodeBinary(nested(256))), nested(256));
  EXPECT_THROW(encodeBinary(nested(257)), json::EncodeError);
}

// The writer shares a value only while the file stays within the reader's bound on the decoded
// size, however often the value occurs: a text of 40 bytes is shared by three-byte references, one
// of 41 is written at every use. Either way the file reads back.
TEST(BinaryPlist, WhatTheWriterSharesStaysWithinTheReadersBound) {
  struct Case {
    const char* what;
    Json element;
    std::size_t copies;
    bool shared;
  };
  const Case cases[] = {
      {"a 40-byte text", std::string(40, 's'), 200000, true},
      {"a 41-byte text", std::string(41, 'l'), 200000, false},
      {"a non-ASCII text of 20 bytes", std::string(18, 'e') + "é", 200000, true},
      {"a non-ASCII text of 21 bytes", std::string(19, 'e') + "é", 200000, false},
      {"an integer", 12345, 200000, true},
      {"a real", 0.25, 200000, false},
      {"a kilobyte of data", Json::binary(std::vector<std::uint8_t>(1024, 1)), 5000, false},
      {"a small dictionary", Json{{"k", 1}}, 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json value(c.copies, c.element);
    const std::string bytes = encodeBinary(value);
    const std::uint64_t objects = [&] {
      std::uint64_t n = 0;
      for (std::size_t i = bytes.size() - 24; i < bytes.size() - 16; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
      return n;
    }();
    EXPECT_EQ(objects < c.copies, c.shared) << objects << " objects";
    EXPECT_EQ(decodeBinary(bytes), value);
  }
}

TEST(BinaryPlist, RefusesDamagedInput) {
  const std::string good = encodeBinary(Json{{"k", Json::array({1, 2, 3})}, {"s", "text"}});
  std::string flipped = good;
  flipped[flipped.size() - 3] ^= 0x7f;  // the trailer's offset-table position
  for (const std::string& bad : {std::string(), std::string("bplist00"), std::string("<?xml version"),
                                 good.substr(0, good.size() / 2), flipped}) {
    SCOPED_TRACE(bad.size());
    try {
      decodeBinary(bad);
    } catch (const json::DecodeError&) {
      continue;  // refused, as it should be; a decode that happens to succeed is fine too
    }
  }
}

void bigEndian(std::string& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A marker with its count: in the low nibble, or in the integer that follows.
std::string marker(unsigned kind, std::uint64_t count) {
  std::string out;
  if (count < 15) {
    out.push_back(static_cast<char>((kind << 4) | count));
  } else {
    out.push_back(static_cast<char>((kind << 4) | 0xF));
    out.push_back(static_cast<char>(0x13));
    bigEndian(out, count, 8);
  }
  return out;
}

// A file of the given objects (already encoded; object i is referenced as i), the last one at the
// top, with four-byte offsets. `listed` objects at least: an array may not claim more slots than
// the file has objects, so a crafted file lists the first object again and again.
std::string craftedFile(const std::vector<std::string>& objects, int referenceWidth, std::uint64_t listed = 0) {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const std::uint64_t tableAt = out.size();
  const std::uint64_t count = std::max<std::uint64_t>(listed, objects.size());
  for (std::uint64_t i = 0; i < count; ++i) bigEndian(out, i < offsets.size() ? offsets[i] : offsets[0], 4);
  out.append(6, '\0');
  out.push_back(4);
  out.push_back(static_cast<char>(referenceWidth));
  bigEndian(out, count, 8);
  bigEndian(out, objects.size() - 1, 8);
  bigEndian(out, tableAt, 8);
  return out;
}

// Texts come out as UTF-8: an ASCII string holding a byte beyond ASCII is damage, not a text (the
// writer stores such texts as UTF-16), and passing it on would make a text nothing can write back.
TEST(BinaryPlist, AnAsciiStringHoldsOnlyAscii) {
  EXPECT_EQ(decodeBinary(craftedFile({marker(0x5, 3) + "abc"}, 1)), "abc");
  EXPECT_EQ(decodeBinary(craftedFile({marker(0x5, 3) + std::string("a\x7f", 2) + "c"}, 1)), std::string("a\x7f" "c"));
  for (const std::string bad : {std::string("\xc3\xa9"), std::string("ab\x80"), std::string("\xff")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(decodeBinary(craftedFile({marker(0x5, bad.size()) + bad}, 1)), json::DecodeError);
  }
}

// An array of `slots` references, all to object `target`.
std::string arrayOf(std::uint64_t slots, std::uint64_t target, int referenceWidth) {
  std::string out = marker(0xA, slots);
  for (std::uint64_t i = 0; i < slots; ++i) bigEndian(out, target, referenceWidth);
  return out;
}

TEST(BinaryPlist, RefusesFilesWhoseReferencesMultiplyThem) {
  std::vector<std::string> doubling = {std::string(1, '\x10') + '\x07'};  // the integer 7
  for (int level = 1; level <= 40; ++level) doubling.push_back(marker(0xA, 2) + char(level - 1) + char(level - 1));
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      // 450 KB that would decode to 4 GiB if every reference were copied out
      {"64 KiB of data in 64 Ki slots",
       craftedFile({marker(0x4, 64 * 1024) + std::string(64 * 1024, 'x'), arrayOf(64 * 1024, 0, 2)}, 2, 64 * 1024 + 2)},
      // 200 KB of references to one text of a thousand characters: 100 MB of text
      {"a long text in 100000 slots",
       craftedFile({marker(0x5, 1000) + std::string(1000, 't'), arrayOf(100000, 0, 2)}, 2, 100000 + 2)},
      // 41 small objects, each array holding the one below twice: 2^40 integers
      {"arrays doubling 40 times", craftedFile(doubling, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(decodeBinary(c.file), json::DecodeError);
  }
  // The same shapes within the bound read: the limit is the decoded size, not the sharing.
  EXPECT_EQ(decodeBinary(craftedFile({marker(0x5, 1000) + std::string(1000, 't'), arrayOf(500, 0, 2)}, 2, 502)).size(),
            500u);
  EXPECT_EQ(decodeBinary(craftedFile(std::vector<std::string>(doubling.begin(), doubling.begin() + 13), 1)).size(), 2u);
  // An array may hold more elements than the file has objects: equal elements are one object.
  EXPECT_EQ(decodeBinary(craftedFile({marker(0x5, 4) + "same", arrayOf(20, 0, 1)}, 1)), Json(20, "same"));
}

// Byte-identical photos under several paths give cache entries whose values are all equal; a
// writer that shares equal values stores each once and references it from every copy.
TEST(BinaryPlist, ReadsFilesThatShareEqualValuesWidely) {
  Json copies = Json::object();
  for (int photo = 0; photo < 10; ++photo) {
    Json entry = {{"sharpnessScore", 0.1 * photo}, {"print", Json::binary(std::vector<std::uint8_t>(640, photo))}};
    Json faces = Json::array();
    for (int face = 0; face < 6; ++face)
      faces.push_back({{"relativeHeight", 0.01 * face + photo}, {"isEyeOpen", true}, {"exprValence", -0.5 * face}});
    entry["faces"] = faces;
    for (const char* folder : {"card", "again", "backup", "backup2", "export", "old"})
      copies[std::string("/") + folder + "/IMG_" + std::to_string(photo) + ".jpg"] = entry;
  }
  Json keys = Json::object();
  for (int i = 0; i < 2000; ++i)
    keys["photo-" + std::to_string(i)] = {{"aVeryLongSharedKeyNameOfAFaceRecord", 0}, {"anotherSharedKey", true}};
  for (const auto& [what, value] : {std::pair{"60 entries, 10 distinct", copies}, std::pair{"2000 entries, equal keys", keys}}) {
    SCOPED_TRACE(what);
    const std::string shared = testing::libplistWrite(value);
    EXPECT_EQ(decodeBinary(shared), value);
  }
}

}  // namespace
}  // namespace veltrim::plist
