// The page bridge with a fake script sink: what each request is answered with, and what is not
// answered at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/FaceEmbeddingCache.h"
#include "facesearch/FaceProfileStore.h"
#include "facewindow/BridgeServiceAdapters.h"
#include "facewindow/PageBridge.h"
#include "tests/facewindow/BridgeFakes.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;
using testing::FakeSink;
using testing::FakeWindow;

// Sends JSON request texts to a PageBridge and compares the scripts it hands to a recording sink.
// A request goes from receive, directly or through a job runner that the fixture runs at once or
// holds back, to fake services, and comes back as a __veltrimReply or __veltrimEvent script. The
// fakes keep the arguments they were called with, so a test can check what reached a service as
// well as what the page is told. What a service or the window will answer has to be set before the
// message is received. The two closing tests build their own bridge, one over a real embedding
// cache and one over a real profile store.
class FakeProfiles : public ProfileOperations {
 public:
  std::vector<SavedFaceProfile> listProfiles() override { return {profile("pf_1", "Anna")}; }
  // The arguments are recorded before the empty check throws, so a test can still see what arrived
  // when the save is refused. The message is the same text the real store gives in the last test.
  SavedFaceProfile saveProfile(const std::string& name, std::vector<PageProfileSample> samples) override {
    savedName = name;
    savedSamples = std::move(samples);
    if (savedSamples.empty()) throw std::runtime_error("Cần ít nhất 1 ảnh mẫu có khuôn mặt.");
    return profile("pf_2", name);
  }
  // Only pf_1 exists here. The exception text for another id is what the page must receive as the
  // error.
  SavedFaceProfile renameProfile(const std::string& id, const std::string& newName) override {
    if (id != "pf_1") throw std::runtime_error("Không tìm thấy hồ sơ '" + id + "'.");
    return profile(id, newName);
  }
  void deleteProfile(const std::string& id) override { deleted.push_back(id); }

  // Only id and name are set. The remaining fields keep their defaults, which the listProfiles
  // test expects to see written out as empty texts, zeros and empty lists.
  static SavedFaceProfile profile(std::string id, std::string name) {
    SavedFaceProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
  }
  std::string savedName;
  std::vector<PageProfileSample> savedSamples;
  std::vector<std::string> deleted;
};

class FakeReferences : public ReferenceInspection {
 public:
  // Returns an empty response, so the reply carries two empty lists; the interest is in the
  // recorded arguments.
  InspectReferenceResponse inspect(const std::vector<std::string>& paths, const stdfs::path& thumbDir) override {
    seenPaths = paths;
    seenThumbDir = thumbDir;
    return {};
  }
  std::vector<std::string> seenPaths;
  stdfs::path seenThumbDir;
};

// No sourceName is given, so a reply built from this session shows the fallback name. The active
// photo is the second one, which makes it distinguishable from a default of the first.
FaceWindowSessionInput threePhotoSession() {
  FaceWindowSessionInput session = json::decode<FaceWindowSessionInput>(R"({"photos": [
      {"id": "1", "path": "/p/a.jpg", "fileName": "a.jpg"}, {"id": "2", "path": "/p/b.jpg", "fileName": "b.jpg"},
      {"id": "3", "path": "/p/c.jpg", "fileName": "c.jpg"}], "activePhotoId": "2"})");
  return session;
}

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders lie under one temporary root, but only "allowed" is handed to the bridge. That
    // lets a path with ".." or a link start in the allowed folder and end in the other.
    stdfs::create_directories(dir.path() / "allowed");
    stdfs::create_directories(dir.path() / "outside");
    // The members go in by position: cache, profiles, references, allowed folders. There is no
    // cache here, so the cache methods must cope with a null service.
    PageBridgeServices services{nullptr, &profiles, &references, {dir.path() / "allowed"}};
    // The runner reads deferQueue at each call, so a test can switch it on after SetUp. While it
    // is on, jobs pile up in queued and nothing runs them but the test itself.
    bridge = std::make_unique<PageBridge>(state, services, window, sink, [this](PageBridge::Job job) {
      if (deferQueue) {
        queued.push_back(std::move(job));
      } else {
        job();
      }
    });
  }

  /// The scripts one message produced.
  std::vector<std::string> post(const std::string& body) {
    // Clearing first makes the result belong to this message alone. With deferQueue on, a queued
    // method would leave it empty.
    sink.scripts.clear();
    bridge->receive(body);
    return sink.scripts;
  }
  // For tests that expect exactly one script. Any other number becomes a text such as "<0
  // scripts>", which matches no expected reply, so a missing or doubled answer fails with its
  // count shown.
  std::string reply(const std::string& body) {
    const std::vector<std::string> scripts = post(body);
    return scripts.size() == 1 ? scripts[0] : "<" + std::to_string(scripts.size()) + " scripts>";
  }

  testing::TempDir dir;
  FaceWindowState state{threePhotoSession(), "/tmp/refs"};
  FakeSink sink;
  FakeWindow window;
  FakeProfiles profiles;
  FakeReferences references;
  bool deferQueue = false;
  std::vector<PageBridge::Job> queued;
  // Declared last so that it is destroyed first, while the state, sink, window and fakes it was
  // built with still exist.
  std::unique_ptr<PageBridge> bridge;
};

TEST_F(BridgeFixture, MalformedMessagesGetNoReply) {
  // The id must be a whole number that fits a signed 64-bit integer: a text, 1.5 and null are
  // refused, and the last case is 2^64 - 1, which is too large. A good id does not help when the
  // method is missing or is not a text.
  for (const char* body : {"", "not json", "[1, 2]", "\"getSession\"", R"({"method": "getSession"})",
                           R"({"id": "1", "method": "getSession"})", R"({"id": 1.5, "method": "getSession"})",
                           R"({"id": 1})", R"({"id": 1, "method": 5})", R"({"id": null, "method": "getSession"})",
                           R"({"id": 18446744073709551615, "method": "getSession"})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(post(body).empty());
  }
}

TEST_F(BridgeFixture, UnknownMethodNamesTheMethod) {
  EXPECT_EQ(reply(R"({"id": 7, "method": "x"})"), R"(__veltrimReply(7, false, {"error":"Unknown bridge method: x"});)");
  // A negative id is valid and comes back unchanged.
  EXPECT_EQ(reply(R"({"id": -2, "method": "GetSession"})"),
            R"(__veltrimReply(-2, false, {"error":"Unknown bridge method: GetSession"});)")
      << "names compare exactly";
}

TEST_F(BridgeFixture, EveryMethodOfTheTableAnswersOnce) {
  // No choice stands for a cancelled dialog, so the chooser methods can answer too.
  window.nextChoice = std::nullopt;
  // The requests carry no params, so each method has to manage without them. A failure reply is
  // accepted, as saveProfile gives for its lack of samples; only silence, a second script or the
  // unknown-method error fails the test.
  for (const std::string& name : PageBridge::methodNames()) {
    SCOPED_TRACE(name);
    const std::vector<std::string> scripts = post(R"({"id": 1, "method": ")" + name + R"("})");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].find("Unknown bridge method"), std::string::npos);
  }
}

TEST_F(BridgeFixture, GetSessionGivesTheCurrentBatchAndTheSessionsOtherFields) {
  // The params are an array, which getSession must not mind. The exact comparison relies on keys
  // being written in alphabetical order.
  EXPECT_EQ(reply(R"({"id": 1, "method": "getSession", "params": [1]})"),
            R"(__veltrimReply(1, true, {"activePhotoId":"2","photos":[)"
            R"({"fileName":"a.jpg","id":"1","path":"/p/a.jpg"},{"fileName":"b.jpg","id":"2","path":"/p/b.jpg"},)"
            R"({"fileName":"c.jpg","id":"3","path":"/p/c.jpg"}],"sourceName":"Lightroom Classic"});)");
  // Photos and source name are replaced together, while activePhotoId stays "2" even though the
  // new batch has no such photo. The file name is taken from the path: "/q/z.jpg" gives "z.jpg".
  state.replaceBatch({{FaceSearchPhotoInput("9", "/q/z.jpg")}, "Bộ sưu tập"});
  const std::string after = reply(R"({"id": 2, "method": "getSession"})");
  EXPECT_NE(after.find(R"("photos":[{"fileName":"z.jpg","id":"9","path":"/q/z.jpg"}])"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("sourceName":"Bộ sưu tập")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("activePhotoId":"2")"), std::string::npos) << after;
}

TEST_F(BridgeFixture, AFileNameThatIsNotUtf8BecomesAFailureReply) {
  // In UTF-8 the byte E9 must be followed by continuation bytes, and here a dot follows, so the
  // session cannot be encoded. The page must still get an answer under the same id.
  state.replaceBatch({{FaceSearchPhotoInput("9", "/q/caf\xE9.jpg")}, "S"});
  const std::string script = reply(R"({"id": 3, "method": "getSession"})");
  // rfind with position 0 matches only at the very start, so this is a "starts with" check that
  // leaves the error wording open.
  EXPECT_EQ(script.rfind("__veltrimReply(3, false, {\"error\":", 0), 0u) << script;
}

TEST(BridgeParams, WrongTypesTakeTheirDefaults) {
  const BridgeParams p(json::parse(R"({"t": 5, "n": 3.7, "neg": -3.7, "big": 1e300, "s": "3", "b": 1,
      "texts": ["a", 1], "okTexts": ["a", "b"], "lists": [[1, 2], [3, "x"]], "okLists": [[1, 2.5], []],
      "objects": [{}, 1], "r": 2})"));
  EXPECT_EQ(p.text("t", "d"), "d");
  EXPECT_EQ(p.text("missing"), "");
  EXPECT_EQ(p.integer("n", 0), 3);
  // Fractions are cut towards zero: -3.7 gives -3, where rounding down would give -4.
  EXPECT_EQ(p.integer("neg", 0), -3);
  // 1e300 is a valid number but fits no integer type, so the default is returned instead of an
  // undefined conversion.
  EXPECT_EQ(p.integer("big", -1), -1);
  // A text holding digits is not parsed as a number.
  EXPECT_EQ(p.integer("s", -1), -1);
  EXPECT_EQ(p.integer("r", -1), 2);
  EXPECT_DOUBLE_EQ(p.number("n", 0), 3.7);
  EXPECT_DOUBLE_EQ(p.number("s", 0.4), 0.4);
  EXPECT_TRUE(p.boolean("b", true)) << "1 is not a boolean";
  // One bad element makes the whole list absent. A shortened list would shift the positions of the
  // remaining elements.
  EXPECT_FALSE(p.textList("texts"));
  EXPECT_EQ(p.textList("okTexts"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(p.numberLists("lists"));
  // An empty inner list is valid and keeps its place.
  EXPECT_EQ(p.numberLists("okLists"), (std::vector<std::vector<float>>{{1.0f, 2.5f}, {}}));
  EXPECT_FALSE(p.objectList("objects"));
  EXPECT_EQ(BridgeParams(json::parse("[1]")).text("t", "d"), "d") << "params that are no object count as none";
}

TEST_F(BridgeFixture, RefCheck) {
  EXPECT_EQ(reply(R"({"id": 1, "method": "refCheck", "params": {"embeddings": "junk"}})"),
            R"(__veltrimReply(1, true, {"oddIndices":[]});)");
  // The bad third row discards all three rows, so there is nothing to compare and the reply is
  // still a success.
  EXPECT_EQ(reply(R"({"id": 2, "method": "refCheck", "params": {"embeddings": [[1, 0], [1, 0], [0, "x"]]}})"),
            R"(__veltrimReply(2, true, {"oddIndices":[]});)");
  // The first two vectors are equal and the third is at a right angle to them, so it is the odd
  // one. Indices count from zero, hence 2.
  EXPECT_EQ(reply(R"({"id": 3, "method": "refCheck", "params": {"embeddings": [[1, 0], [1, 0], [0, 1]]}})"),
            R"(__veltrimReply(3, true, {"oddIndices":[2]});)");
}

TEST_F(BridgeFixture, SaveProfileUsesOnlyReadableCropsInsideTheAllowedFolders) {
  const std::string good = dir.write("allowed/crop0.jpg", "jpeg-0");
  const std::string outside = dir.write("outside/secret.jpg", "secret");
  // The link's own path is inside the allowed folder but its target is not, so comparing path
  // texts would let it through. The check has to follow links.
  stdfs::create_symlink(outside, dir.path() / "allowed/link.jpg");
  // Of the five samples only the second may arrive. The others are a missing file, a file outside,
  // a link leading outside and a ".." path that climbs out. The usable one alone has the embedding
  // [0, 1], which shows that each crop stays paired with its own vector.
  const std::string body = R"({"id": 4, "method": "saveProfile", "params": {"name": "Anna", "samples": [
      {"cropPath": ")" + (dir.path() / "allowed/missing.jpg").string() + R"(", "embedding": [1, 0]},
      {"cropPath": ")" + good + R"(", "embedding": [0, 1]},
      {"cropPath": ")" + outside + R"(", "embedding": [1, 1]},
      {"cropPath": ")" + (dir.path() / "allowed/link.jpg").string() + R"(", "embedding": [1, 1]},
      {"cropPath": ")" + (dir.path() / "allowed/../outside/secret.jpg").string() + R"(", "embedding": [1, 1]}]}})";
  const std::string script = reply(body);
  EXPECT_EQ(script.rfind(R"(__veltrimReply(4, true, {)", 0), 0u) << script;
  EXPECT_EQ(profiles.savedName, "Anna");
  // Unusable samples are dropped without failing the request, so the save goes ahead with what is
  // left.
  ASSERT_EQ(profiles.savedSamples.size(), 1u);
  EXPECT_EQ(profiles.savedSamples[0].cropJPEGData, "jpeg-0");
  EXPECT_EQ(profiles.savedSamples[0].embedding, (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(BridgeFixture, SaveProfileWithoutAUsableSampleRepliesTheStoresAnswer) {
  const std::string good = dir.write("allowed/crop0.jpg", "jpeg-0");
  // Each sample fails differently: no fields, a path that is a number, an embedding that is a
  // text, no embedding, and an embedding with a text inside. The last three name a readable crop,
  // so only the embedding can rule them out.
  const std::string body = R"({"id": 5, "method": "saveProfile", "params": {"name": 3, "samples": [
      {}, {"cropPath": 5, "embedding": [1]}, {"cropPath": ")" + good + R"(", "embedding": "x"},
      {"cropPath": ")" + good + R"("}, {"cropPath": ")" + good + R"(", "embedding": [1, "a"]}]}})";
  // The bridge makes no refusal of its own here: the store is called with an empty list and its
  // message is passed on.
  EXPECT_EQ(reply(body), R"(__veltrimReply(5, false, {"error":"Cần ít nhất 1 ảnh mẫu có khuôn mặt."});)");
  EXPECT_EQ(profiles.savedName, "") << "a name of another type is the empty text";
  EXPECT_TRUE(profiles.savedSamples.empty());
}

TEST_F(BridgeFixture, ProfileMethodsReplyRecordsOrTheStoresMessage) {
  EXPECT_EQ(reply(R"({"id": 1, "method": "listProfiles"})"),
            R"(__veltrimReply(1, true, {"profiles":[{"avatarPath":"","createdAt":0,"embeddings":[],"id":"pf_1",)"
            R"("name":"Anna","oddCount":0,"sampleAvatarPaths":[]}]});)");
  EXPECT_EQ(reply(R"({"id": 2, "method": "renameProfile", "params": {"id": "pf_x", "name": "B"}})"),
            R"(__veltrimReply(2, false, {"error":"Không tìm thấy hồ sơ 'pf_x'."});)");
  // Deleting returns no record, so the reply is a plain ok.
  EXPECT_EQ(reply(R"({"id": 3, "method": "deleteProfile", "params": {"id": "pf_1"}})"),
            R"(__veltrimReply(3, true, {"ok":true});)");
  EXPECT_EQ(profiles.deleted, (std::vector<std::string>{"pf_1"}));
}

TEST_F(BridgeFixture, InspectRefPathsUsesTheTemporaryReferenceFolder) {
  EXPECT_EQ(reply(R"({"id": 1, "method": "inspectRefPaths", "params": {"paths": ["/a.jpg", 3]}})"),
            R"(__veltrimReply(1, true, {"oddIndices":[],"photos":[]});)");
  EXPECT_TRUE(references.seenPaths.empty()) << "a list with a bad element is absent";
  reply(R"({"id": 2, "method": "inspectRefPaths", "params": {"paths": ["/a.jpg"]}})");
  EXPECT_EQ(references.seenPaths, (std::vector<std::string>{"/a.jpg"}));
  // The folder is the one given to the FaceWindowState constructor, not something the page can
  // choose.
  EXPECT_EQ(references.seenThumbDir, "/tmp/refs");
}

TEST_F(BridgeFixture, ChoosersFilterAndCancel) {
  // Extensions compare without regard to case, so .JPG and .Cr3 stay. The .gif and the name
  // without an extension are dropped.
  window.nextChoice = std::vector<std::string>{"/p/a.JPG", "/p/b.gif", "/p/c", "/p/d.Cr3"};
  EXPECT_EQ(reply(R"({"id": 1, "method": "pickRefFiles"})"), R"(__veltrimReply(1, true, {"paths":["/p/a.JPG","/p/d.Cr3"]});)");
  ASSERT_EQ(window.choosers.size(), 1u);
  EXPECT_EQ(window.choosers[0].title, "Chọn 1–3 ảnh mẫu rõ mặt");
  EXPECT_TRUE(window.choosers[0].multiple);
  EXPECT_FALSE(window.choosers[0].chooseFolders);
  // Cancelling is a success with an empty result, not an error: an empty list for files, an empty
  // text for the folder.
  window.nextChoice = std::nullopt;
  EXPECT_EQ(reply(R"({"id": 2, "method": "pickRefFiles"})"), R"(__veltrimReply(2, true, {"paths":[]});)");
  EXPECT_EQ(reply(R"({"id": 3, "method": "pickGroupFolder"})"), R"(__veltrimReply(3, true, {"folderPath":""});)");
  window.nextChoice = std::vector<std::string>{"/team"};
  EXPECT_EQ(reply(R"({"id": 4, "method": "pickGroupFolder"})"), R"(__veltrimReply(4, true, {"folderPath":"/team"});)");
  EXPECT_TRUE(window.choosers.back().chooseFolders);
}

TEST_F(BridgeFixture, OpenFolderInFinderOpensOnlyFolders) {
  const std::string file = dir.write("allowed/a.sh", "#!/bin/sh\n");
  // The explicit std::string wrappers give the list one element type, since the fourth entry is
  // already a std::string from the concatenation. That entry names a real file, so existing is not
  // enough to be opened.
  for (const std::string& params : {std::string("{}"), std::string(R"({"path": ""})"), std::string(R"({"path": 5})"),
                                    R"({"path": ")" + file + R"("})", std::string(R"({"path": "/no/such/folder"})")}) {
    SCOPED_TRACE(params);
    // The reply is ok even when nothing was opened, so only window.opened can show the difference.
    EXPECT_EQ(reply(R"({"id": 1, "method": "openFolderInFinder", "params": )" + params + "}"),
              R"(__veltrimReply(1, true, {"ok":true});)");
  }
  EXPECT_TRUE(window.opened.empty());
  reply(R"({"id": 2, "method": "openFolderInFinder", "params": {"path": ")" + dir.path().string() + R"("}})");
  EXPECT_EQ(window.opened, (std::vector<std::string>{dir.path().string()}));
}

TEST_F(BridgeFixture, CancelFlagsAndTheMethodsOfTheNextWindowWork) {
  EXPECT_EQ(reply(R"({"id": 1, "method": "cancelSearch"})"), R"(__veltrimReply(1, true, {"ok":true});)");
  EXPECT_TRUE(state.scanCancelFlag);
  // The two flags are separate: cancelling a search must leave a running export alone.
  EXPECT_FALSE(state.exportCancelFlag);
  reply(R"({"id": 2, "method": "cancelExport"})");
  EXPECT_TRUE(state.exportCancelFlag);
  EXPECT_EQ(reply(R"({"id": 3, "method": "checkUpdate"})"), R"(__veltrimReply(3, true, {"available":false});)");
  // The name is known to the table but has no handler yet, which gives a different error from an
  // unknown method.
  EXPECT_EQ(reply(R"({"id": 4, "method": "startSearch"})"),
            R"(__veltrimReply(4, false, {"error":"Not available in this build: startSearch"});)");
  // A handler set later replaces that error. It receives the bridge itself, so it can send events
  // before its reply; with no params, "mode" falls back to "individual".
  bridge->setMethod("startSearch", [](PageBridge& b, std::int64_t id, const BridgeParams& params) {
    b.emitEvent("scanProgress", {{"done", 1}, {"total", 1}, {"fileName", params.text("mode", "individual")}});
    b.replyJSONObject(id, {{"matches", json::Json::array()}});
  });
  // Uses post because two scripts are expected, and their order matters: the event must precede
  // the reply.
  EXPECT_EQ(post(R"({"id": 5, "method": "startSearch"})"),
            (std::vector<std::string>{R"(__veltrimEvent('scanProgress', {"done":1,"fileName":"individual","total":1});)",
                                      R"(__veltrimReply(5, true, {"matches":[]});)"}));
}

TEST_F(BridgeFixture, QueuedMethodsReplyAfterMainOnesInArrivalOrder) {
  deferQueue = true;
  // Calls receive directly, because post would clear the sink between messages.
  bridge->receive(R"({"id": 1, "method": "listProfiles"})");
  bridge->receive(R"({"id": 2, "method": "deleteProfile", "params": {"id": "pf_1"}})");
  bridge->receive(R"({"id": 3, "method": "cancelSearch"})");
  // The profile methods wait in the queue, while cancelSearch is handled at once. Were it queued
  // too, a cancel could not overtake the work it is meant to stop.
  ASSERT_EQ(sink.scripts.size(), 1u);
  EXPECT_EQ(sink.scripts[0].rfind("__veltrimReply(3,", 0), 0u);
  for (auto& job : queued) job();
  ASSERT_EQ(sink.scripts.size(), 3u);
  EXPECT_EQ(sink.scripts[1].rfind("__veltrimReply(1,", 0), 0u);
  EXPECT_EQ(sink.scripts[2].rfind("__veltrimReply(2,", 0), 0u);
}

TEST_F(BridgeFixture, ErrorsAndEventsThatCannotBeWritten) {
  sink.scripts.clear();
  // FF never occurs in UTF-8, so the message itself cannot be encoded. The fixed text "error"
  // replaces it and the request is still answered.
  bridge->replyError(9, "bad \xFF text");
  EXPECT_EQ(sink.scripts, (std::vector<std::string>{R"(__veltrimReply(9, false, {"error":"error"});)"}));
  sink.scripts.clear();
  // No request waits for an event, so one that cannot be encoded is dropped.
  bridge->emitEvent("scanProgress", {{"fileName", "caf\xE9.jpg"}});
  EXPECT_TRUE(sink.scripts.empty());
}

TEST(PageBridgeCache, CacheInfoAndClearCache) {
  testing::TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);  // clearing removes the default thumbnail folder
  FaceEmbeddingCache cache(dir.path() / "index.plist");
  // Must be asked for after XDG_CACHE_HOME is set, or clearCache would remove the user's own
  // thumbnail folder.
  const stdfs::path thumbs = FaceEmbeddingCache::defaultThumbCacheDirectory();
  stdfs::create_directories(thumbs);
  FaceWindowState state(threePhotoSession(), dir.path() / "refs");
  FakeSink sink;
  FakeWindow window;
  PageBridge bridge(state, {&cache, nullptr, nullptr, {}}, window, sink, [](PageBridge::Job job) { job(); });
  bridge.receive(R"({"id": 1, "method": "cacheInfo"})");
  ASSERT_EQ(sink.scripts.size(), 1u);
  EXPECT_NE(sink.scripts[0].find(R"("cachePath":")" + (dir.path() / "index.plist").string()), std::string::npos)
      << sink.scripts[0];
  bridge.receive(R"({"id": 2, "method": "clearCache"})");
  EXPECT_EQ(sink.scripts.back(), R"(__veltrimReply(2, true, {"ok":true});)");
  // The folder itself is removed, not just its contents.
  EXPECT_FALSE(stdfs::exists(thumbs));
  // A null service gives the same error as a method without a handler, rather than a crash.
  bridge.receive(R"({"id": 3, "method": "listProfiles"})");
  EXPECT_EQ(sink.scripts.back(), R"(__veltrimReply(3, false, {"error":"Not available in this build: listProfiles"});)");
}

TEST(PageBridgeStore, ProfilesThroughTheRealStore) {
  testing::TempDir dir;
  stdfs::create_directories(dir.path() / "refs");
  // These bytes are not valid UTF-8, so the crop has to travel as raw bytes from file to store.
  const std::string crop = dir.write("refs/face_0.jpg", "\xFF\xD8jpeg\xFF\xD9");
  FaceProfileStore store(dir.path() / "profiles");
  StoreProfileOperations profiles(store);
  FaceWindowState state(threePhotoSession(), dir.path() / "refs");
  FakeSink sink;
  FakeWindow window;
  PageBridge bridge(state, {nullptr, &profiles, nullptr, {dir.path() / "refs"}}, window, sink,
                    [](PageBridge::Job job) { job(); });
  // The empty sample is dropped by the bridge, so the real store sees no samples.
  bridge.receive(R"({"id": 1, "method": "saveProfile", "params": {"name": "  Anna ", "samples": [{}]}})");
  EXPECT_EQ(sink.scripts.back(), R"(__veltrimReply(1, false, {"error":"Cần ít nhất 1 ảnh mẫu có khuôn mặt."});)");
  bridge.receive(R"({"id": 2, "method": "saveProfile", "params": {"name": "  Anna ", "samples": [{"cropPath": ")" +
                 crop + R"(", "embedding": [3, 4]}]}})");
  const std::string saved = sink.scripts.back();
  EXPECT_EQ(saved.rfind(R"(__veltrimReply(2, true, {"avatarPath":")", 0), 0u) << saved;
  // The store scales the vector to length one: [3, 4] has length 5, giving 3/5 = 0.6 and 4/5 =
  // 0.8.
  EXPECT_NE(saved.find(R"("embeddings":[[0.6,0.8]])"), std::string::npos) << saved;
  // The spaces around the name in the request are gone.
  EXPECT_NE(saved.find(R"("name":"Anna")"), std::string::npos) << saved;
  const std::vector<SavedFaceProfile> listed = store.listProfiles();
  ASSERT_EQ(listed.size(), 1u);
  // Asks the store directly and reads the avatar from disk, which proves the crop was saved byte
  // for byte.
  EXPECT_EQ(testing::readFile(listed[0].avatarPath), "\xFF\xD8jpeg\xFF\xD9");
  bridge.receive(R"({"id": 3, "method": "renameProfile", "params": {"id": "pf_000000000000", "name": "B"}})");
  EXPECT_EQ(sink.scripts.back(), R"(__veltrimReply(3, false, {"error":"Không tìm thấy hồ sơ 'pf_000000000000'."});)");
}

}  // namespace
}  // namespace veltrim
