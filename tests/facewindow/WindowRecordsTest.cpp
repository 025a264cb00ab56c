// The session and exchange records: strict decoding, optional fields, empty lists always written.
#include <gtest/gtest.h>

#include <string>

#include "facewindow/FaceWindowSessionInput.h"
#include "facewindow/LiveApplyAck.h"
#include "facewindow/LiveApplyCommand.h"
#include "facewindow/LiveBatchState.h"
#include "facewindow/LiveSelectionState.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {
namespace {

// Decodes short JSON texts into records and encodes records back, checking which keys are
// required, which may be absent and the exact text written. Input goes through json::decode, or
// parse and then fromJson; output goes through toJson and then encodeCompact, whose sorted keys
// and lack of spaces make whole-text comparison possible. Input that does not fit throws
// DecodeError, and text that cannot be encoded throws EncodeError. The tests share no state and
// can run in any order.
TEST(FaceWindowSessionInput, OnlyAnEmptyPhotoListDecodesWithEveryOptionalAbsent) {
  const auto session = json::decode<FaceWindowSessionInput>(R"({"photos": []})");
  EXPECT_TRUE(session.photos.empty());
  EXPECT_FALSE(session.sourceName);
  EXPECT_FALSE(session.activePhotoPath);
  EXPECT_FALSE(session.selectedRefPaths);
  EXPECT_FALSE(session.defaultCollectionRoot) << "the construction default is not a decoding default";
  EXPECT_FALSE(session.initialPrefs);
  // The fallback is worked out when asked for and not stored, so the encoding below still has no
  // sourceName.
  EXPECT_EQ(session.sourceNameOrDefault(), "Lightroom Classic");
  // Absent optionals are left out, not written as null, while the empty photo list is written.
  EXPECT_EQ(json::encodeCompact(json::toJson(session)), R"({"photos":[]})");
}

TEST(FaceWindowSessionInput, BuiltSessionCarriesTheDefaultCollectionSet) {
  // Building a session in code sets this value, whereas decoding a document without the key leaves
  // it absent. Code that reads the field must expect both.
  FaceWindowSessionInput session;
  EXPECT_EQ(session.defaultCollectionRoot, "Lọc Khuôn Mặt AI");
}

TEST(FaceWindowSessionInput, StrictDocuments) {
  struct Case {
    const char* name;
    const char* text;
    bool decodes;
  };
  // Null counts as absent for an optional key but is refused for the required photos. A present
  // optional of the wrong type fails the whole document, as does one wrong element inside a list
  // or map. Unknown keys are skipped, so a document with newer fields still decodes.
  const Case cases[] = {
      {"no photos", R"({"sourceName": "LR"})", false},
      {"photos null", R"({"photos": null})", false},
      {"optional null reads absent", R"({"photos": [], "sourceName": null, "initialPrefs": null})", true},
      {"optional of another type", R"({"photos": [], "sourceName": 3})", false},
      {"prefs value a number", R"({"photos": [], "initialPrefs": {"a": "x", "b": 1}})", false},
      {"unknown key ignored", R"({"photos": [], "newerField": {"x": 1}})", true},
      {"photo without fileName", R"({"photos": [{"id": "1", "path": "/a.jpg"}]})", false},
      {"ref paths with a number", R"({"photos": [], "selectedRefPaths": ["/a", 2]})", false},
      {"full", R"({"photos": [{"id": "1", "path": "/a.jpg", "fileName": "a.jpg"}], "sourceName": "Bộ sưu tập",
                   "activePhotoPath": "/a.jpg", "activePhotoId": "1", "activePhotoName": "a.jpg",
                   "selectedRefPaths": ["/a.jpg"], "defaultCollectionRoot": "R", "initialPrefs": {"k": "v"}})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.decodes) {
      EXPECT_NO_THROW(json::decode<FaceWindowSessionInput>(c.text));
    } else {
      // The exact exception type matters: another kind of exception fails the case too.
      EXPECT_THROW(json::decode<FaceWindowSessionInput>(c.text), json::DecodeError);
    }
  }
}

TEST(LiveSelectionState, RequiredListAndCount) {
  EXPECT_THROW(json::decode<LiveSelectionState>(R"({"version": 1, "selectedCount": 0})"), json::DecodeError);
  EXPECT_THROW(json::decode<LiveSelectionState>(R"({"version": 1, "selectedRefPaths": []})"), json::DecodeError);
  // A fractional version is refused, not cut to 1.
  EXPECT_THROW(json::decode<LiveSelectionState>(R"({"version": 1.5, "selectedRefPaths": [], "selectedCount": 0})"),
               json::DecodeError);
  const auto state =
      json::decode<LiveSelectionState>(R"({"version": 4, "selectedRefPaths": [], "selectedCount": 0, "x": 1})");
  EXPECT_EQ(state.version, 4);
  // The unknown key "x" was not kept, so it is missing when the record is written back.
  EXPECT_EQ(json::encodeCompact(json::toJson(state)), R"({"selectedCount":0,"selectedRefPaths":[],"version":4})");
}

TEST(LiveBatchState, SourceNameAndPhotosRequired) {
  // Each of these two documents lacks just one key, so neither failure can hide the other.
  EXPECT_THROW(json::decode<LiveBatchState>(R"({"version": 1, "photos": []})"), json::DecodeError);
  EXPECT_THROW(json::decode<LiveBatchState>(R"({"version": 1, "sourceName": "S"})"), json::DecodeError);
  EXPECT_EQ(json::decode<LiveBatchState>(R"({"version": 2, "sourceName": "S", "photos": []})").sourceName, "S");
}

TEST(LiveApplyCommand, EmptyListsAreWrittenAndTheOutputIsCompact) {
  // The values go in by position, so swapping two fields of one type in the record would still
  // compile but change this command.
  const LiveApplyCommand command{1, false, "purple", "pick", -1, "yellow", "unchanged", -1, true, "Lọc Khuôn Mặt AI", {}};
  const std::string text = json::encodeCompact(json::toJson(command));
  EXPECT_NE(text.find(R"("applyGroups":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("unclassifiedPhotoIds":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("includeUnclassifiedCollection":false)"), std::string::npos) << text;
  // These two searches look for a space after a key's colon and after a comma before a key. The
  // set name contains spaces too, but in neither pattern, so it cannot cause a false failure.
  EXPECT_EQ(text.find("\": "), std::string::npos) << "compact: " << text;
  EXPECT_EQ(text.find(", \""), std::string::npos) << "compact: " << text;
  EXPECT_EQ(json::fromJson<LiveApplyCommand>(json::parse(text)).collectionSetName, "Lọc Khuôn Mặt AI");
}

TEST(LiveApplyAck, EveryFieldRequired) {
  const auto ack = json::decode<LiveApplyAck>(
      R"({"seq": 9, "ok": true, "updatedCount": 3, "collectionCount": 1, "message": "Đã áp dụng"})");
  EXPECT_EQ(ack.seq, 9);
  // Only the message is missing here.
  EXPECT_THROW(json::decode<LiveApplyAck>(R"({"seq": 1, "ok": true, "updatedCount": 3, "collectionCount": 1})"),
               json::DecodeError);
  // The number 1 does not pass for true. The empty message is present and valid, so "ok" is the
  // one cause of the failure.
  EXPECT_THROW(json::decode<LiveApplyAck>(
                   R"({"seq": 1, "ok": 1, "updatedCount": 3, "collectionCount": 1, "message": ""})"),
               json::DecodeError);
}

TEST(FaceWindowSessionInput, FileNameThatIsNotUtf8FailsTheEncodingWithoutACrash) {
  FaceWindowSessionInput session;
  // E9 followed by a dot is not valid UTF-8. Building the record accepts it, and the error comes
  // only on the way to JSON, as an exception the caller can catch.
  session.photos.push_back(FaceSearchPhotoInput("1", "/photos/caf\xE9.jpg"));
  EXPECT_THROW(json::encodeCompact(json::toJson(session)), json::EncodeError);
}

}  // namespace
}  // namespace veltrim
