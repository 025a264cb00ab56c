/*
 * Checks how face search requests, reference inspection requests, cached photo entries and the two
 * responses pass between JSON and C++ records, and which keys may be missing. Three builder
 * functions hold complete documents. The parameterized test takes one of them, changes or removes
 * a single value, turns the result into text and decodes it, expecting either success or a
 * DecodeError. The plain tests call fromJson and toJson directly, on those documents or on records
 * built in place, and compare the written JSON as a whole where they can. A few more cover the
 * small functions on the records: the mode check, the file name taken from a path, and the box
 * geometry. Builders parse anew on every call, so a test can edit its document without affecting
 * another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "facesearch/CachedPhotoFaces.h"
#include "facesearch/FaceSearchRequest.h"
#include "facesearch/FaceSearchResponse.h"
#include "facesearch/InspectReferenceRequest.h"
#include "facesearch/InspectReferenceResponse.h"
#include "facesearch/PathComponents.h"

namespace veltrim {
namespace {

using json::Json;

// Documents with every field present and no value equal to a declared default, so a decoder that
// fell back on a default, or a key spelled differently in one direction, shows.
Json searchRequest() {
  // The second target leaves out splitEmbeddings and has an empty embeddings list, so the
  // write-back comparison also covers an absent optional key and a list without elements.
  return Json::parse(R"({
    "config": {"mode": "group", "similarityThreshold": 0.45, "maybeMarginBelow": 0.1, "groupMarginMin": 0.07,
               "groupStrongAnchor": 0.55, "minFacePixels": 40, "sharpnessMin": 90.5, "edgeMargin": 0.05,
               "useCache": false, "maxPixelSize": 1024},
    "targets": [{"id": "pf_0123456789ab", "name": "An", "embeddings": [[0.6, 0.8], [1, 0]], "splitEmbeddings": true},
                {"id": "gm_1_binh", "name": "Bình", "embeddings": []}],
    "photos": [{"id": "p1", "path": "/Volumes/Card/DSC_0001.NEF", "fileName": "DSC_0001.NEF"}],
    "cachePath": "/tmp/index.plist"
  })");
}

// The two embeddings have different lengths, 2 and 1, and the document still has to decode:
// reading does not require equal lengths.
Json inspectRequest() {
  return Json::parse(R"({"paths": ["/r/a.jpg", "/r/b.jpg"], "thumbDir": "/tmp/thumbs",
                         "existingEmbeddings": [[0.25, -0.5], [1]]})");
}

// The first fileSize is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold
// exactly, so a detour through either type would show. The negative mtimeSeconds does the same for
// an unsigned type. The map key repeats the entry's filePath.
Json indexEntries() {
  return Json::parse(R"({
    "/p/a.jpg": {"filePath": "/p/a.jpg", "fileSize": 18446744073709551615, "mtimeSeconds": -5,
                 "modelVersion": "arcface-r100-int8-v2", "imageWidth": 2048, "imageHeight": 1365,
                 "faces": [{"faceIndex": 0, "box": {"x": 0.2, "y": 0.3, "width": 0.4, "height": 0.2},
                            "pixelWidth": 819, "pixelHeight": 273, "sharpness": 120.5, "embedding": [0.6, -0.8]}]},
    "/p/b.jpg": {"filePath": "/p/b.jpg", "fileSize": 0, "mtimeSeconds": 1700000000, "modelVersion": "v",
                 "imageWidth": 1, "imageHeight": 1, "faces": []}
  })");
}

// Selects both the builder and the record type for a case. A new enumerator needs a branch in
// documentOf and in decodeAs; without one, documentOf returns a null document and decodeAs decodes
// nothing, so it cannot throw.
enum class Document { search, inspect, index };

Json documentOf(Document d) {
  switch (d) {
    case Document::search: return searchRequest();
    case Document::inspect: return inspectRequest();
    case Document::index: return indexEntries();
  }
  // Not reached for the three enumerators; it gives the function a return value on every path.
  return {};
}

// The decoded record is dropped because only the outcome matters here: returning normally means
// success, and an exception passes through to the EXPECT macro around the call.
void decodeAs(Document d, const std::string& bytes) {
  switch (d) {
    case Document::search: json::decode<FaceSearchRequest>(bytes); break;
    case Document::inspect: json::decode<InspectReferenceRequest>(bytes); break;
    case Document::index: json::decode<std::map<std::string, CachedPhotoFaces>>(bytes); break;
  }
}

struct DecodeCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and use only
  // ASCII letters, digits and underscores.
  const char* name;
  Document document;
  // A slash inside a key is written ~1, so /~1p~1a.jpg/fileSize reaches fileSize under the key
  // /p/a.jpg. An empty pointer stands for the whole document.
  const char* pointer;      // JSON pointer of the value to change
  // Being JSON text, a string needs its own quotes: "\"0.4\"" puts in a string, while "0.4" would
  // put in a number and test something else.
  const char* replacement;  // JSON text, or "REMOVE" to delete the key
  // When false, the decoder must throw json::DecodeError; an exception of another type fails the
  // case too.
  bool decodes;
};

class FaceSearchDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Each case starts from a complete document and makes one change, so a failure can be traced to
// that value alone.
TEST_P(FaceSearchDecodeTest, IsAllOrNothing) {
  const DecodeCase& c = GetParam();
  Json doc = documentOf(c.document);
  const Json::json_pointer ptr(c.pointer);
  if (std::string(c.replacement) == "REMOVE") {
    // Erasing goes through the parent object: for /photos/0/fileName the parent is /photos/0 and
    // the key is fileName. Removal by key works on objects only, so a REMOVE pointer must end in
    // an object key, not in a list index.
    doc[ptr.parent_pointer()].erase(ptr.back());
  } else {
    // Assigning through a pointer creates a key that is not there yet, which is how the cases with
    // undeclared keys add theirs. With the empty pointer it replaces the document itself.
    doc[ptr] = Json::parse(c.replacement);
  }
  if (c.decodes) {
    // Dumping to text first sends the case through the parser as well. A real such as 2048.0 keeps
    // its decimal point in the dump, so the decoder still sees a real and not an integer.
    EXPECT_NO_THROW(decodeAs(c.document, doc.dump()));
  } else {
    EXPECT_THROW(decodeAs(c.document, doc.dump()), json::DecodeError);
  }
}

// The lambda at the end names each test after its case. Cases named "complete" write back the
// value already there, so they show that the untouched document decodes; without them, a failing
// case could be failing for another reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceSearchDecodeTest,
    ::testing::Values(
        DecodeCase{"complete", Document::search, "/cachePath", "\"/tmp/index.plist\"", true},
        // one photo without its name fails the whole request: decoding has no fallback
        DecodeCase{"photoWithoutFileName", Document::search, "/photos/0/fileName", "REMOVE", false},
        DecodeCase{"photoFileNameNull", Document::search, "/photos/0/fileName", "null", false},
        DecodeCase{"photoWithoutPath", Document::search, "/photos/0/path", "REMOVE", false},
        // every setting is required although each has a built-in value
        DecodeCase{"configWithoutUseCache", Document::search, "/config/useCache", "REMOVE", false},
        DecodeCase{"configWithoutMode", Document::search, "/config/mode", "REMOVE", false},
        DecodeCase{"configNull", Document::search, "/config", "null", false},
        DecodeCase{"withoutTargets", Document::search, "/targets", "REMOVE", false},
        DecodeCase{"secondTargetWithoutEmbeddings", Document::search, "/targets/1/embeddings", "REMOVE", false},
        // wrong types
        DecodeCase{"textForThreshold", Document::search, "/config/similarityThreshold", "\"0.4\"", false},
        DecodeCase{"textForPixels", Document::search, "/config/minFacePixels", "\"30\"", false},
        DecodeCase{"realForPixels", Document::search, "/config/maxPixelSize", "2048.5", false},
        DecodeCase{"integralRealForPixels", Document::search, "/config/maxPixelSize", "2048.0", true},
        DecodeCase{"numberForUseCache", Document::search, "/config/useCache", "1", false},
        DecodeCase{"textInEmbedding", Document::search, "/targets/0/embeddings/1/0", "\"1\"", false},
        DecodeCase{"flatEmbeddings", Document::search, "/targets/0/embeddings", "[0.6, 0.8]", false},
        DecodeCase{"numberForPhotoId", Document::search, "/photos/0/id", "1", false},
        DecodeCase{"textForSplit", Document::search, "/targets/0/splitEmbeddings", "\"true\"", false},
        // the optional fields
        DecodeCase{"splitNull", Document::search, "/targets/0/splitEmbeddings", "null", true},
        DecodeCase{"splitFalse", Document::search, "/targets/0/splitEmbeddings", "false", true},
        DecodeCase{"withoutCachePath", Document::search, "/cachePath", "REMOVE", true},
        DecodeCase{"cachePathNull", Document::search, "/cachePath", "null", true},
        DecodeCase{"cachePathNumber", Document::search, "/cachePath", "3", false},
        // the mode is free text
        DecodeCase{"emptyMode", Document::search, "/config/mode", "\"\"", true},
        DecodeCase{"otherMode", Document::search, "/config/mode", "\"team\"", true},
        // undeclared keys are ignored; lists may be empty
        DecodeCase{"extraKeys", Document::search, "/photos/0/rating", "{\"stars\": 5}", true},
        DecodeCase{"extraConfigKey", Document::search, "/config/future", "[1]", true},
        DecodeCase{"noPhotos", Document::search, "/photos", "[]", true},
        DecodeCase{"notAnObject", Document::search, "", "[]", false},

        DecodeCase{"inspectComplete", Document::inspect, "/paths/0", "\"/r/a.jpg\"", true},
        DecodeCase{"inspectWithoutPaths", Document::inspect, "/paths", "REMOVE", false},
        DecodeCase{"inspectPathsNull", Document::inspect, "/paths", "null", false},
        DecodeCase{"inspectNumberPath", Document::inspect, "/paths/1", "7", false},
        DecodeCase{"thumbDirNull", Document::inspect, "/thumbDir", "null", true},
        DecodeCase{"thumbDirAbsent", Document::inspect, "/thumbDir", "REMOVE", true},
        DecodeCase{"thumbDirList", Document::inspect, "/thumbDir", "[]", false},
        DecodeCase{"existingNull", Document::inspect, "/existingEmbeddings", "null", true},
        DecodeCase{"existingEmpty", Document::inspect, "/existingEmbeddings", "[]", true},
        DecodeCase{"existingFlat", Document::inspect, "/existingEmbeddings", "[0.5]", false},

        DecodeCase{"indexComplete", Document::index, "/~1p~1b.jpg/faces", "[]", true},
        DecodeCase{"indexNegativeSize", Document::index, "/~1p~1a.jpg/fileSize", "-1", false},
        DecodeCase{"indexRealSize", Document::index, "/~1p~1a.jpg/fileSize", "10.5", false},
        DecodeCase{"indexWithoutModel", Document::index, "/~1p~1b.jpg/modelVersion", "REMOVE", false},
        DecodeCase{"indexWithoutPixelHeight", Document::index, "/~1p~1a.jpg/faces/0/pixelHeight", "REMOVE", false},
        DecodeCase{"indexBoxWithoutHeight", Document::index, "/~1p~1a.jpg/faces/0/box/height", "REMOVE", false},
        DecodeCase{"indexFacesNull", Document::index, "/~1p~1b.jpg/faces", "null", false},
        DecodeCase{"indexEmbeddingNull", Document::index, "/~1p~1a.jpg/faces/0/embedding", "null", false},
        DecodeCase{"indexEntryNotObject", Document::index, "/~1p~1b.jpg", "\"x\"", false},
        DecodeCase{"indexMtimeBeyond64Bits", Document::index, "/~1p~1b.jpg/mtimeSeconds", "9223372036854775808",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaceSearchRecords, CompleteDocumentsDecodeEveryFieldAndWriteBackTheSameKeys) {
  const FaceSearchRequest search = json::fromJson<FaceSearchRequest>(searchRequest());
  EXPECT_TRUE(search.config.isGroupMode());
  EXPECT_EQ(search.config.similarityThreshold, 0.45);
  EXPECT_EQ(search.config.minFacePixels, 40);
  EXPECT_FALSE(search.config.useCache);
  EXPECT_EQ(search.config.maxPixelSize, 1024);
  ASSERT_EQ(search.targets.size(), 2u);
  // The numbers 1 and 0 are integers in the document and must still be accepted as floats.
  EXPECT_EQ(search.targets[0].embeddings, (std::vector<std::vector<float>>{{0.6f, 0.8f}, {1.0f, 0.0f}}));
  EXPECT_TRUE(search.targets[0].splitsEmbeddings());
  EXPECT_EQ(search.targets[1].name, "Bình");
  EXPECT_EQ(search.photos[0].fileName, "DSC_0001.NEF");
  EXPECT_EQ(search.cachePath, "/tmp/index.plist");
  // Json compares integers and reals by value, so 1 equals 1.0. A float 0.6 merely widened to
  // double would be about 0.60000002 and differ from the parsed 0.6, so this also holds the writer
  // to the short decimal value of a float.
  EXPECT_EQ(json::toJson(search), searchRequest());

  const auto inspect = json::fromJson<InspectReferenceRequest>(inspectRequest());
  EXPECT_EQ(inspect.thumbDir, "/tmp/thumbs");
  EXPECT_EQ(inspect.existingEmbeddings.size(), 2u);
  EXPECT_EQ(json::toJson(inspect), inspectRequest());

  const auto entries = json::fromJson<std::map<std::string, CachedPhotoFaces>>(indexEntries());
  const CachedPhotoFaces& a = entries.at("/p/a.jpg");
  // Exact equality with the largest 64-bit value rules out rounding on the way in; the comparison
  // at the end of the test does so for the way out.
  EXPECT_EQ(a.fileSize, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a.mtimeSeconds, -5);
  ASSERT_EQ(a.faces.size(), 1u);
  EXPECT_EQ(a.faces[0].box, (NormalizedFaceBox{0.2, 0.3, 0.4, 0.2}));
  EXPECT_EQ(a.faces[0].pixelHeight, 273);
  EXPECT_TRUE(entries.at("/p/b.jpg").faces.empty());  // a photo without faces is a valid entry
  EXPECT_EQ(json::toJson(entries), indexEntries());
}

TEST(FaceSearchRecords, OptionalKeysReadAsAbsentAreWrittenWithoutThem) {
  Json doc = searchRequest();
  // One target lacks the key and the other has it as null. Both must read as "not set", and null
  // must not come back when the record is written.
  doc["targets"][0].erase("splitEmbeddings");
  doc["targets"][1]["splitEmbeddings"] = nullptr;
  doc["cachePath"] = nullptr;
  const auto search = json::fromJson<FaceSearchRequest>(doc);
  EXPECT_FALSE(search.targets[0].splitsEmbeddings());
  EXPECT_FALSE(search.targets[1].splitsEmbeddings());
  const Json out = json::toJson(search);
  EXPECT_FALSE(out["targets"][0].contains("splitEmbeddings"));
  EXPECT_FALSE(out["targets"][1].contains("splitEmbeddings"));
  EXPECT_FALSE(out.contains("cachePath"));

  doc = searchRequest();
  // An explicit false is a third state: splitsEmbeddings() gives the same answer as for an absent
  // key, but the key is written again. A plain bool in the record could not tell the two apart.
  doc["targets"][0]["splitEmbeddings"] = false;
  const auto keptFalse = json::fromJson<FaceSearchRequest>(doc);
  EXPECT_FALSE(keptFalse.targets[0].splitsEmbeddings());
  EXPECT_EQ(json::toJson(keptFalse)["targets"][0]["splitEmbeddings"], false);

  // Null, an empty list and a missing key all become an empty list, and an empty list is written
  // without its key. An input of [] therefore does not come back as [].
  for (const char* existing : {"null", "[]", "absent"}) {
    SCOPED_TRACE(existing);
    Json inspect = inspectRequest();
    inspect["thumbDir"] = nullptr;
    // "absent" is a marker and not JSON, so it has to be caught before the parse.
    if (std::string(existing) == "absent") {
      inspect.erase("existingEmbeddings");
    } else {
      inspect["existingEmbeddings"] = Json::parse(existing);
    }
    const auto r = json::fromJson<InspectReferenceRequest>(inspect);
    EXPECT_FALSE(r.thumbDir.has_value());
    EXPECT_TRUE(r.existingEmbeddings.empty());
    EXPECT_EQ(json::toJson(r), Json::parse(R"({"paths": ["/r/a.jpg", "/r/b.jpg"]})"));
  }
}

TEST(FaceSearchRecords, DecodeErrorNamesTheKeyPath) {
  Json doc = searchRequest();
  doc["photos"][0].erase("fileName");
  try {
    json::fromJson<FaceSearchRequest>(doc);
    // Without this, a decode that wrongly succeeds would leave the test passing, since the only
    // other check sits in the catch block.
    FAIL() << "decoded";
  } catch (const json::DecodeError& e) {
    // Looks for the path alone, leaving the rest of the message free to change. List positions
    // appear in brackets here, unlike in the JSON pointers of the decode cases.
    EXPECT_NE(std::string(e.what()).find("photos[0].fileName"), std::string::npos) << e.what();
  }
}

// The whole word has to match: a longer word or a space on either side does not count, and any
// other text, the empty string included, means not group mode.
TEST(FaceSearchConfig, GroupModeIsTheWordGroupInAnyLetterCase) {
  struct Case {
    const char* mode;
    bool group;
  } cases[] = {{"group", true},  {"GROUP", true},      {"gRoUp", true},   {"individual", false}, {"", false},
               {"groups", false}, {" group", false},   {"grouP ", false}, {"team", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FaceSearchConfig config;
    config.mode = c.mode;
    EXPECT_EQ(config.isGroupMode(), c.group);
  }
}

TEST(FaceSearchRecords, BuiltInValuesAreTheSearchDefaults) {
  const FaceSearchRequest request;
  // Comparing the encoded settings as one object also fails when a setting is added, dropped or
  // renamed, so such a change must be made here as well.
  const Json config = json::toJson(request.config);
  EXPECT_EQ(config, Json::parse(R"({"mode": "individual", "similarityThreshold": 0.4, "maybeMarginBelow": 0.14,
                                    "groupMarginMin": 0.06, "groupStrongAnchor": 0.5, "minFacePixels": 30,
                                    "sharpnessMin": 85.0, "edgeMargin": 0.1, "useCache": true,
                                    "maxPixelSize": 2048})"));
  EXPECT_FALSE(request.config.isGroupMode());
}

TEST(FaceSearchPhotoInput, BuiltWithoutAFileNameTakesThePathsLastComponent) {
  EXPECT_EQ(FaceSearchPhotoInput("p1", "/Volumes/Card/DSC_0001.NEF").fileName, "DSC_0001.NEF");
  EXPECT_EQ(FaceSearchPhotoInput("p1", "/Volumes/Card/DSC_0001.NEF", "Shown.NEF").fileName, "Shown.NEF");
  // An empty name that is passed explicitly is kept; only leaving out the argument makes the
  // constructor use the path.
  EXPECT_EQ(FaceSearchPhotoInput("p1", "/Volumes/Card/DSC_0001.NEF", "").fileName, "");
  // Trailing and doubled slashes do not produce an empty component: "/a/b/" gives "b". The root
  // gives "/" and an empty path gives an empty string.
  struct Case {
    const char* path;
    const char* last;
  } cases[] = {{"/Volumes/Card/DSC_0001.NEF", "DSC_0001.NEF"}, {"a.jpg", "a.jpg"}, {"/a/b/", "b"},
               {"/a//b.jpg", "b.jpg"},                           {"/", "/"},         {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lastPathComponent(c.path), c.last);
  }
}

TEST(NormalizedFaceBox, DerivedValuesAndEquality) {
  // The centre is 0.2 + 0.4 / 2 = 0.4 across and 0.3 + 0.2 / 2 = 0.4 down, and the area is 0.4 x
  // 0.2 = 0.08. The product in doubles is not exactly the literal 0.08, so the checks allow a few
  // units in the last place.
  const NormalizedFaceBox box{0.2, 0.3, 0.4, 0.2};
  EXPECT_DOUBLE_EQ(box.centerX(), 0.4);
  EXPECT_DOUBLE_EQ(box.centerY(), 0.4);
  EXPECT_DOUBLE_EQ(box.area(), 0.08);
  // Only the height differs, so an equality that skipped the last member would be caught.
  EXPECT_NE(box, (NormalizedFaceBox{0.2, 0.3, 0.4, 0.25}));
}

TEST(FaceSearchResponses, WriteRequiredFieldsAlwaysAndOptionalOnesOnlyWithAValue) {
  InspectedReferencePhoto noFace{"/r/a.jpg", "a.jpg", 2400, 1600, "/t/a.jpg", {}, std::nullopt,
                                 "Không tìm thấy khuôn mặt trong ảnh mẫu này."};
  // Zero sizes and an empty thumbPath are still values of required fields and must be written.
  InspectedReferencePhoto failed{"/r/x.jpg", "x.jpg", 0, 0, "", {}, std::nullopt, "file_not_found: /r/x.jpg"};
  // The chosen index is 0 on purpose: the writer has to test whether a value is present, not
  // whether it is nonzero.
  InspectedReferencePhoto chosen{"/r/b.jpg", "b.jpg", 800, 600, "/t/b.jpg",
                                 {InspectedFaceInfo{0, {0.1, 0.1, 0.2, 0.3}, 80, 99.5, "/t/b_0.jpg", {0.1f, 0.2f}}},
                                 0, std::nullopt};
  const Json out = json::toJson(InspectReferenceResponse{{noFace, failed, chosen}, {1}});
  // Comparing the whole object shows that chosenFaceIndex is left out and not written as null.
  EXPECT_EQ(out["photos"][0], Json::parse(R"({"path": "/r/a.jpg", "fileName": "a.jpg", "width": 2400,
      "height": 1600, "thumbPath": "/t/a.jpg", "faces": [],
      "error": "Không tìm thấy khuôn mặt trong ảnh mẫu này."})"));
  EXPECT_EQ(out["photos"][1], Json::parse(R"({"path": "/r/x.jpg", "fileName": "x.jpg", "width": 0, "height": 0,
      "thumbPath": "", "faces": [], "error": "file_not_found: /r/x.jpg"})"));
  EXPECT_EQ(out["photos"][2]["chosenFaceIndex"], 0);
  // Uses contains because reading a missing key with [] on a const Json is undefined.
  EXPECT_FALSE(out["photos"][2].contains("error"));
  // The text shows that floats are written in short form, not as the 0.10000000149 that widening
  // to double would give.
  EXPECT_EQ(json::encodeCompact(out["photos"][2]["faces"][0]["embedding"]), "[0.1,0.2]");
  EXPECT_EQ(out["oddIndices"], Json::parse("[1]"));

  const FaceSearchResponse empty{"arcface-r100-int8-v2", 0, 0, 0, 0, 0.0, {}, {}};
  // Zero counts and empty lists are written too. Keys come out in alphabetical order, and
  // elapsedSeconds keeps its decimal point because it is a real.
  EXPECT_EQ(json::encodeCompact(json::toJson(empty)),
            R"({"cachedPhotos":0,"elapsedSeconds":0.0,"matches":[],"modelVersion":"arcface-r100-int8-v2",)"
            R"("photos":[],"scannedPhotos":0,"skippedPhotos":0,"totalPhotos":0})");
}

TEST(FaceSearchResponses, ReadBackWithEveryFieldRequired) {
  const FaceSearchMatchItem match{"p1", "a.jpg", "/p/a.jpg", 2048, 1365, "pf_1", "An", 2, {0.1, 0.2, 0.3, 0.4},
                                  0.5123, 0.0456, 120.5, true, "sure"};
  const FaceSearchResponse response{"v2", 3, 1, 1, 1, 1.25, {match}, {PhotoScanMeta{"p1", "a.jpg", "/p/a.jpg", 2048,
                                                                                    1365, 3}}};
  const Json out = json::toJson(response);
  // The record is read back and written again, so the two JSON values can be compared without an
  // equality operator on the response.
  const Json again = json::toJson(json::fromJson<FaceSearchResponse>(out));
  EXPECT_EQ(again, out);
  // A field missing from both the writer and the reader would survive the round trip unnoticed.
  // Counting the keys against the 14 values given to the match, and the 6 given to the photo,
  // reveals it.
  EXPECT_EQ(out["matches"][0].size(), 14u);
  EXPECT_EQ(out["photos"][0].size(), 6u);
  for (const char* key : {"tier", "faceBox", "isGoodShot"}) {
    SCOPED_TRACE(key);
    // A new copy in each pass keeps exactly one key missing at a time; the three keys cover a
    // string, an object and a boolean.
    Json broken = out;
    broken["matches"][0].erase(key);
    EXPECT_THROW(json::fromJson<FaceSearchResponse>(broken), json::DecodeError);
  }
  Json broken = out;
  broken["photos"][0].erase("faceCount");
  EXPECT_THROW(json::fromJson<FaceSearchResponse>(broken), json::DecodeError);
}

}  // namespace
}  // namespace veltrim
