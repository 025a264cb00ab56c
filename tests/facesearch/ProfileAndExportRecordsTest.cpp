/*
 * Checks how saved face profiles, batch export records and group libraries turn into JSON and
 * back, and which altered documents are refused. Three helper functions each parse a complete
 * document; the parameterised test changes one place in it through a JSON pointer and passes it to
 * the decoder that Document selects. The round-trip tests start from the same documents and
 * compare whole JSON values, so a field that is lost or renamed shows as a difference. The helpers
 * parse their text anew on each call, so an edit in one test cannot reach another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facesearch/BatchExportGroup.h"
#include "facesearch/BatchExportOptions.h"
#include "facesearch/BatchExportResult.h"
#include "facesearch/GroupLibraryResult.h"
#include "facesearch/MultiFacePolicy.h"
#include "facesearch/SavedFaceProfile.h"

namespace veltrim {
namespace {

using json::Json;

// A "profiles.json" of two profiles, the second one without samples.
Json profilesFile() {
  return Json::parse(R"([
    {"id": "pf_0123456789ab", "name": "An", "createdAt": 1700000001, "avatarPath": "/a/pf_0123456789ab/0.jpg",
     "sampleAvatarPaths": ["/a/pf_0123456789ab/0.jpg", "/a/pf_0123456789ab/1.jpg"],
     "embeddings": [[0.6, 0.8], [0.8, -0.6]], "oddCount": 1},
    {"id": "pf_ba9876543210", "name": "Bình", "createdAt": 0, "avatarPath": "", "sampleAvatarPaths": [],
     "embeddings": [], "oddCount": 0}
  ])");
}

// Every value here differs from the built-in one, so a key that the decoder ignored would come
// back changed in the round trip of the last test.
Json exportOptions() {
  return Json::parse(R"({"alwaysCreateSubfolders": false, "existingFolderPolicy": "mergeMissingFiles",
                         "includeReferencePhotos": false, "includePairedRaw": false})");
}

Json groupLibrary() {
  return Json::parse(R"({"folderPath": "/g/Team", "groupName": "Team", "warnings": ["w"],
    "members": [{"id": "gm_0_an", "name": "An", "avatarPath": "", "sampleAvatarPaths": [], "sampleCount": 2,
                 "oddCount": 0, "embeddings": [[1, 0], [0, 1]], "sourcePaths": ["/g/Team/An/1.jpg"],
                 "faceCountInRefs": 2, "splitEmbeddings": true}]})");
}

enum class Document { profiles, options, library };

// The decoded value is dropped; the caller only asks whether decoding throws.
void decodeAs(Document d, const Json& doc) {
  switch (d) {
    case Document::profiles: json::fromJson<std::vector<SavedFaceProfile>>(doc); break;
    case Document::options: json::fromJson<BatchExportOptions>(doc); break;
    case Document::library: json::fromJson<GroupLibraryResult>(doc); break;
  }
}

struct DecodeCase {
  const char* name;
  Document document;
  // A JSON pointer; the empty one stands for the whole document.
  const char* pointer;
  const char* replacement;  // JSON text, or "REMOVE"
  bool decodes;
};

class ProfileRecordsDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ProfileRecordsDecodeTest, IsAllOrNothing) {
  const DecodeCase& c = GetParam();
  Json doc = c.document == Document::profiles ? profilesFile()
             : c.document == Document::options ? exportOptions()
                                                 : groupLibrary();
  const Json::json_pointer ptr(c.pointer);
  if (std::string(c.replacement) == "REMOVE") {
    // The key has to be erased from the object that holds it: /1/oddCount splits into the parent
    // /1 and the key oddCount. An empty pointer has no last part, so REMOVE needs a key.
    doc[ptr.parent_pointer()].erase(ptr.back());
  } else {
    // Creates the key if it is missing, as for /0/colour, and with an empty pointer replaces the
    // whole document, so notAList decodes {}.
    doc[ptr] = Json::parse(c.replacement);
  }
  if (c.decodes) {
    EXPECT_NO_THROW(decodeAs(c.document, doc));
  } else {
    // Whatever goes wrong inside, the caller has to see this one exception type; another type
    // fails the test too.
    EXPECT_THROW(decodeAs(c.document, doc), json::DecodeError);
  }
}

// Each case starts from a complete document and changes one place, so a refusal can be put down to
// that place alone. The lambda at the end makes the names part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRecordsDecodeTest,
    ::testing::Values(
        DecodeCase{"profilesComplete", Document::profiles, "/1/oddCount", "0", true},
        // one entry without one of its seven keys makes the whole file unreadable
        DecodeCase{"secondWithoutOddCount", Document::profiles, "/1/oddCount", "REMOVE", false},
        DecodeCase{"firstWithoutCreatedAt", Document::profiles, "/0/createdAt", "REMOVE", false},
        DecodeCase{"avatarNull", Document::profiles, "/1/avatarPath", "null", false},
        DecodeCase{"textForCreatedAt", Document::profiles, "/0/createdAt", "\"1700000001\"", false},
        DecodeCase{"fractionalCreatedAt", Document::profiles, "/0/createdAt", "1700000001.5", false},
        DecodeCase{"textInEmbedding", Document::profiles, "/0/embeddings/0/1", "\"0.8\"", false},
        DecodeCase{"profileExtraKey", Document::profiles, "/0/colour", "\"red\"", true},
        DecodeCase{"notAList", Document::profiles, "", "{}", false},
        DecodeCase{"emptyFile", Document::profiles, "", "[]", true},

        DecodeCase{"optionsComplete", Document::options, "/includePairedRaw", "true", true},
        DecodeCase{"skipExisting", Document::options, "/existingFolderPolicy", "\"skipExistingFolder\"", true},
        DecodeCase{"policyOtherCase", Document::options, "/existingFolderPolicy", "\"MergeMissingFiles\"", false},
        DecodeCase{"policyUnknown", Document::options, "/existingFolderPolicy", "\"overwrite\"", false},
        DecodeCase{"policyEmpty", Document::options, "/existingFolderPolicy", "\"\"", false},
        DecodeCase{"policyNumber", Document::options, "/existingFolderPolicy", "0", false},
        DecodeCase{"optionsWithoutRaw", Document::options, "/includePairedRaw", "REMOVE", false},

        DecodeCase{"libraryComplete", Document::library, "/warnings", "[]", true},
        DecodeCase{"memberWithoutSplit", Document::library, "/members/0/splitEmbeddings", "REMOVE", false},
        DecodeCase{"memberWithoutFaceCount", Document::library, "/members/0/faceCountInRefs", "REMOVE", false},
        DecodeCase{"memberWithoutSources", Document::library, "/members/0/sourcePaths", "REMOVE", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedFaceProfile, WrittenAndReadBackKeepsEveryField) {
  const auto profiles = json::fromJson<std::vector<SavedFaceProfile>>(profilesFile());
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].createdAt, 1700000001);
  EXPECT_EQ(profiles[0].oddCount, 1);
  EXPECT_EQ(profiles[0].embeddings[1], (std::vector<float>{0.8f, -0.6f}));
  EXPECT_EQ(profiles[1].avatarPath, "");
  EXPECT_TRUE(profiles[1].sampleAvatarPaths.empty());
  const std::string written = json::encodePretty(json::toJson(profiles));
  // Parsed values are compared instead of text, so indentation and key order do not count. 0.6 and
  // 0.8 have no exact binary form, so the floats have to come back as the very same decimals.
  EXPECT_EQ(json::parse(written), profilesFile());
  EXPECT_EQ(json::toJson(json::decode<std::vector<SavedFaceProfile>>(written)), profilesFile());
}

TEST(FolderPolicies, RawValuesAreExactlyTheCaseTexts) {
  struct Case {
    const char* text;
    bool multiFace;  // a MultiFacePolicy text
    bool existing;   // an ExistingFolderPolicy text
  } cases[] = {{"prominentOnly", true, false},      {"allFaces", true, false},         {"AllFaces", false, false},
               {"allfaces", false, false},          {"ALLFACES", false, false},        {"", false, false},
               {"skipExistingFolder", false, true}, {"mergeMissingFiles", false, true}, {"allFaces ", false, false}};
  // Each text is tried on both enums, so a name of one must not be taken for the other. Another
  // letter case, an empty text and a trailing space are all refused: nothing is folded or trimmed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto multi = json::caseFromName<MultiFacePolicy>(c.text);
    const auto existing = json::caseFromName<ExistingFolderPolicy>(c.text);
    EXPECT_EQ(multi.has_value(), c.multiFace);
    EXPECT_EQ(existing.has_value(), c.existing);
    if (multi) {
      EXPECT_EQ(json::caseName(*multi), c.text);
    }
    if (existing) {
      EXPECT_EQ(json::caseName(*existing), c.text);
    }
  }
  EXPECT_EQ(json::caseFromName<MultiFacePolicy>("allFaces"), MultiFacePolicy::allFaces);
  EXPECT_EQ(json::toJson(MultiFacePolicy::prominentOnly), "prominentOnly");
}

TEST(GroupMemberInfo, FaceCountDefaultsToTheNumberOfEmbeddings) {
  const std::vector<std::vector<float>> three{{1, 0}, {0, 1}, {0.6f, 0.8f}};
  const GroupMemberInfo counted("gm_0_an", "An", "", {}, 3, 0, three);
  EXPECT_EQ(counted.faceCountInRefs, 3);
  EXPECT_TRUE(counted.sourcePaths.empty());
  EXPECT_FALSE(counted.splitEmbeddings);
  // A given count is kept as it is: 5 here, although there are still three embeddings.
  const GroupMemberInfo given("gm_0_an", "An", "", {}, 3, 0, three, {"/g/An/1.jpg"}, 5, true);
  EXPECT_EQ(given.faceCountInRefs, 5);
  EXPECT_TRUE(given.splitEmbeddings);

  const auto library = json::fromJson<GroupLibraryResult>(groupLibrary());
  EXPECT_EQ(library.members.at(0).faceCountInRefs, 2);
  EXPECT_EQ(json::toJson(library), groupLibrary());
}

TEST(BatchExportRecords, BuiltInValuesAndEveryKeyWritten) {
  const BatchExportOptions defaults;
  EXPECT_EQ(json::toJson(defaults), Json::parse(R"({"alwaysCreateSubfolders": true,
      "existingFolderPolicy": "skipExistingFolder", "includeReferencePhotos": true, "includePairedRaw": true})"));
  EXPECT_EQ(json::toJson(json::fromJson<BatchExportOptions>(exportOptions())), exportOptions());

  const BatchExportGroup group{"An", {"/p/a.jpg"}, {}};
  EXPECT_TRUE(group.referencePaths.empty());
  // An empty list has to be written as []; a missing key would read as null here and differ.
  EXPECT_EQ(json::toJson(group)["referencePaths"], Json::array());

  // Designated initialisers have to follow the order in which the fields are declared. cancelled
  // and errors are left out to show their defaults.
  const BatchExportResult result{.destFolder = "Out", .destPath = "/x/Out", .foldersCreated = 2, .foldersSkipped = 1,
                                 .copied = 7, .filesSkipped = 3};
  EXPECT_FALSE(result.cancelled);
  EXPECT_TRUE(result.errors.empty());
  // The exact text is compared here, so key order counts: the keys come out in alphabetical order,
  // and the fields left out above are written as well.
  EXPECT_EQ(json::encodeCompact(json::toJson(result)),
            R"({"cancelled":false,"copied":7,"destFolder":"Out","destPath":"/x/Out","errors":[],)"
            R"("filesSkipped":3,"foldersCreated":2,"foldersSkipped":1})");
}

}  // namespace
}  // namespace veltrim
