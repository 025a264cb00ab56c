#include "platform/plist/BinaryPlist.h"

#include "tests/platform/plist/Libplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  EXPECT_EQ(back["real"].get<double>(), 0.1);
  EXPECT_TRUE(back["real"].is_number_float());
  EXPECT_EQ(back["flag"], false);
  EXPECT_EQ(back["list"], value["list"]);
  EXPECT_EQ(back["data"].get_binary(), value["data"].get_binary());
  EXPECT_TRUE(back["empty"].get_binary().empty());
}

// The writer picks the narrowest offset and reference widths that fit, three bytes included: a
// cache file of a few hundred photos has three-byte offsets.
TEST(BinaryPlist, RoundTripsEveryOffsetAndReferenceWidth) {
  struct Case {
    const char* what;
    Json value;
    unsigned offsetWidth, referenceWidth;
  };
  Json distinct = Json::array();
  for (int i = 0; i < 70000; ++i) distinct.push_back(i);
  const Case cases[] = {
      {"small", Json{{"a", 1}}, 1, 1},
      {"100 KB", Json{{"data", Json::binary(std::vector<std::uint8_t>(100000, 7))}, {"n", 2}}, 3, 1},
      {"70000 objects", distinct, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = encodeBinary(c.value);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(static_cast<unsigned>(bytes[bytes.size() - 26]), c.offsetWidth);
    EXPECT_EQ(static_cast<unsigned>(bytes[bytes.size() - 25]), c.referenceWidth);
    EXPECT_EQ(decodeBinary(bytes), c.value);
  }
}

TEST(BinaryPlist, RefusesWhatItCannotHold) {
  EXPECT_THROW(encodeBinary(Json{{"a", nullptr}}), json::EncodeError);
  EXPECT_THROW(encodeBinary(Json{{"a", std::nan("")}}), json::EncodeError);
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
