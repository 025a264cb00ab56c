// The page's long work through the bridge with fake services: what each method hands its service,
// the progress events and their order against the reply, cancelling, and the update methods with
// the real release client against a server that is not there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "facewindow/BridgeServiceAdapters.h"
#include "facewindow/ExportMethod.h"
#include "facewindow/GroupFolderMethod.h"
#include "facewindow/LongWorkMethods.h"
#include "facewindow/PageBridge.h"
#include "facewindow/SearchMethod.h"
#include "facewindow/UpdateMethods.h"
#include "facewindow/WorkPool.h"
#include "platform/bundle/AppConstants.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Keeps each script in arrival order behind a mutex, because one test has the bridge run its jobs
// on a queue while the test's own thread reads the list.
class FakeSink : public ScriptSink {
 public:
  void evaluate(std::string script) override {
    std::lock_guard guard(lock);
    scripts.push_back(std::move(script));
  }
  // Hands back a copy and leaves the list as it is, so it can be asked repeatedly while the bridge
  // is still sending. Emptying the list is left to the fixture's post().
  std::vector<std::string> taken() {
    std::lock_guard guard(lock);
    return scripts;
  }
  std::mutex lock;
  std::vector<std::string> scripts;
};

// Answers a chooser inside the choose() call, so an export under test runs straight on to its
// reply without waiting for a user.
class FakeWindow : public WindowHooks {
 public:
  void choose(const Chooser& chooser, ChooserDone done) override {
    choosers.push_back(chooser);
    done(nextChoice);
  }
  void openFolder(const std::string& path) override { opened.push_back(path); }
  void closeWindow() override {}

  // Left unset it stands for a dismissed chooser. A test that wants the export to go ahead sets a
  // one-element list such as {"/out"} first.
  std::optional<std::vector<std::string>> nextChoice;
  std::vector<Chooser> choosers;
  std::vector<std::string> opened;
};

// Stands in for the face search: it records the request, lets a test act in the middle of the
// search, then fails or answers.
class FakeSearch : public FaceSearching {
 public:
  FaceSearchResponse search(const FaceSearchRequest& request, const FaceSearchPipeline::ShouldCancel& cancel,
                            const FaceSearchPipeline::OnProgress& onProgress) override {
    seen = request;
    ++calls;
    // The hook runs before the failure check and before the response is built, so whatever it does
    // (cancel, report progress) happens while the search is still under way.
    if (during) during(cancel, onProgress);
    if (fails) throw std::runtime_error(fails);
    FaceSearchResponse response;
    // Echoes the number of photos in the request, so the reply's totalPhotos shows which photo
    // list reached the search: 2 for a live batch of two, 3 for the session's own.
    response.totalPhotos = static_cast<std::int64_t>(request.photos.size());
    return response;
  }
  std::function<void(const FaceSearchPipeline::ShouldCancel&, const FaceSearchPipeline::OnProgress&)> during;
  // Null means the search succeeds; any text is thrown as the error message.
  const char* fails = nullptr;
  // Stays empty until the first call, so a test can assert that the search ran before reading the
  // request.
  std::optional<FaceSearchRequest> seen;
  int calls = 0;
};

class FakeGroups : public GroupLibraryLoading {
 public:
  GroupLibraryResult load(const std::string& folderPath, MultiFacePolicy policy,
                          const FaceProfileStore::GroupProgress& onProgress) override {
    seenFolder = folderPath;
    seenPolicy = policy;
    // Throws before any progress is reported, so a failing load leaves just the error reply among
    // the scripts.
    if (folderPath == "/missing") throw std::runtime_error("Không tìm thấy thư mục: /missing");
    // Reports steps 1, 2 and 3 of 3 back to back without a pause; the group test expects only the
    // first and the last of them on the page.
    for (std::int64_t done = 1; done <= 3; ++done) onProgress(done, 3, "member " + std::to_string(done));
    GroupLibraryResult result;
    result.folderPath = folderPath;
    result.groupName = "Team";
    return result;
  }
  std::string seenFolder;
  std::optional<MultiFacePolicy> seenPolicy;
};

// Plays the exporter's file loop without touching the disk. The cancel test is asked before each
// file and never during one, so a file that has begun is still counted.
class FakeExporter : public FolderExporting {
 public:
  BatchExportResult exportGroups(const std::vector<BatchExportGroup>& groups, const stdfs::path& destination,
                                 const BatchExportOptions& options, const BatchFolderExporter::CancelTest& cancel,
                                 const BatchFolderExporter::Progress& onProgress) override {
    ++calls;
    seenGroups = groups;
    seenDestination = destination;
    seenOptions = options;
    BatchExportResult result;
    result.destPath = destination.string();
    for (std::int64_t file = 1; file <= files; ++file) {
      // A cancel raised while file 2 is being handled is noticed only here at the start of file 3,
      // so the result says copied 2 and cancelled. Raised during the very last file it would go
      // unnoticed, because the loop ends first.
      if (cancel()) {
        result.cancelled = true;
        break;
      }
      // Runs before the file is counted and reported, which lets a test cancel or close the window
      // in the middle of a copy.
      if (onFile) onFile(file);
      result.copied = file;
      onProgress(file, files, "Anna", file);
    }
    return result;
  }
  int calls = 0;
  // Two files give exactly a first and a final progress step; the closing test raises it to 5 so
  // that files remain to be stopped.
  std::int64_t files = 2;
  std::function<void(std::int64_t)> onFile;
  std::vector<BatchExportGroup> seenGroups;
  stdfs::path seenDestination;
  std::optional<BatchExportOptions> seenOptions;
};

class FakeUpdater : public PluginUpdating {
 public:
  std::optional<ReleaseUpdateInfo> fetchLatestRelease(double timeoutSeconds) override {
    seenTimeouts.push_back(timeoutSeconds);
    // An unset release plays a server that gave no information.
    return release;
  }
  PluginAutoUpdater::InstallResult install(const ReleaseUpdateInfo& r,
                                           const PluginAutoUpdater::ProgressCallback& onProgress) override {
    ++installs;
    if (during) during();
    onProgress("Đang tải bản cập nhật…", 40);
    // The same step is sent twice on purpose: the update test expects both events, so a repeated
    // percentage must not be swallowed on the way to the page.
    onProgress("Đang tải bản cập nhật…", 40);
    // Fails after the two 40 percent steps, so a failed install has already sent events and its
    // error is the last script, not the only one.
    if (fails) throw std::runtime_error(fails);
    onProgress("Cập nhật hoàn tất!", 100);
    return {r.latestVersion, true};
  }
  std::optional<ReleaseUpdateInfo> release;
  std::vector<double> seenTimeouts;
  int installs = 0;
  const char* fails = nullptr;
  std::function<void()> during;
};

FaceWindowSessionInput threePhotoSession() {
  return json::decode<FaceWindowSessionInput>(R"({"photos": [
      {"id": "1", "path": "/p/a.jpg", "fileName": "a.jpg"}, {"id": "2", "path": "/p/b.jpg", "fileName": "b.jpg"},
      {"id": "3", "path": "/p/c.jpg", "fileName": "c.jpg"}]})");
}

// Fills in only the version and a full download address, enough for the reply to say hasUrl true.
// Tests change the notes or clear the address themselves.
ReleaseUpdateInfo release(const std::string& version) {
  ReleaseUpdateInfo r;
  r.latestVersion = version;
  r.fullUrl = "https://x/full.zip";
  return r;
}

// Wires the long-work methods to the fakes with every bridge job run inline, so post() returns
// with the reply already in the sink. Work meant for the main thread is only collected, and
// happens when a test calls runMain().
class LongWorkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scheme = LRFaceSchemeHandler::create(SchemeFolders{dir.path() / "ui", dir.path() / "thumbs", {}}, {},
                                         {[](auto job) { job(); }, {}});
    bridge = std::make_unique<PageBridge>(state, PageBridgeServices{}, window, sink,
                                          [](PageBridge::Job job) { job(); });
    // The fakes are passed by pointer, so a test can change their answers after SetUp. The
    // main-thread poster fills the same list as the hold's, so one runMain() covers both opening a
    // folder and closing the window.
    installLongWorkMethods(*bridge, {&groups, &search, &exporter, &updater}, scheme, hold,
                           [this](ShutdownHold::Task task) { mainTasks.push_back(std::move(task)); });
  }

  // Returns only the scripts caused by this message: the sink is emptied first, and inline jobs
  // mean nothing arrives later.
  std::vector<std::string> post(const std::string& body) {
    {
      // The guard has to end before receive() is called: the reply comes back through evaluate()
      // on this same thread, which takes the same non-recursive mutex and would deadlock.
      std::lock_guard guard(sink.lock);
      sink.scripts.clear();
    }
    bridge->receive(body);
    return sink.taken();
  }
  // Plays the main thread: runs the collected tasks in the order they were posted, then drops them
  // so that a later call runs only newer ones.
  void runMain() {
    for (auto& task : mainTasks) task();
    mainTasks.clear();
  }

  testing::TempDir dir;
  FaceWindowState state{threePhotoSession(), "/tmp/refs"};
  FakeSink sink;
  FakeWindow window;
  FakeSearch search;
  FakeGroups groups;
  FakeExporter exporter;
  FakeUpdater updater;
  std::vector<ShutdownHold::Task> mainTasks;
  ShutdownHold hold{[this](ShutdownHold::Task task) { mainTasks.push_back(std::move(task)); }};
  std::shared_ptr<LRFaceSchemeHandler> scheme;
  // Declared last so that it is destroyed first, while the state, sink, window, fakes and hold it
  // was wired to still exist.
  std::unique_ptr<PageBridge> bridge;
};

TEST_F(LongWorkFixture, StartSearchWithoutParametersSearchesTheCurrentPhotosWithTheWindowsConfig) {
  // A live batch replaced the session's photos: the search runs over the newest ones.
  state.replaceBatch({{FaceSearchPhotoInput("9", "/live/x.jpg"), FaceSearchPhotoInput("8", "/live/y.jpg")}, "Live"});
  const std::vector<std::string> scripts = post(R"({"id": 4, "method": "startSearch"})");
  // An assertion, not an expectation, because the next line reads the optional.
  ASSERT_TRUE(search.seen);
  const FaceSearchRequest& request = *search.seen;
  // The message carries no params, so all the values below are the ones the method fills in by
  // itself.
  EXPECT_EQ(request.config.mode, "individual");
  EXPECT_DOUBLE_EQ(request.config.similarityThreshold, 0.4);
  EXPECT_DOUBLE_EQ(request.config.maybeMarginBelow, 0.2);
  EXPECT_DOUBLE_EQ(request.config.groupMarginMin, 0.06);
  EXPECT_DOUBLE_EQ(request.config.groupStrongAnchor, 0.48);
  EXPECT_EQ(request.config.minFacePixels, 30);
  EXPECT_DOUBLE_EQ(request.config.sharpnessMin, 85);
  EXPECT_DOUBLE_EQ(request.config.edgeMargin, 0.1);
  EXPECT_TRUE(request.config.useCache);
  EXPECT_EQ(request.config.maxPixelSize, 2048);
  EXPECT_TRUE(request.targets.empty());
  EXPECT_EQ(request.cachePath, std::nullopt);  // the default face index
  // Two photos and not three: the live batch has taken the place of the session's photos and was
  // not added to them.
  ASSERT_EQ(request.photos.size(), 2u);
  EXPECT_EQ(request.photos[0].path, "/live/x.jpg");
  ASSERT_EQ(scripts.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the script
  // starts with this text.
  EXPECT_EQ(scripts[0].rfind(R"(__veltrimReply(4, true, {)", 0), 0u) << scripts[0];
  EXPECT_NE(scripts[0].find(R"("totalPhotos":2)"), std::string::npos) << scripts[0];
}

// One target per kind of defect: b has no embeddings, c has a number as its name, d has a string
// among its embedding values. Only a and e are left, in that order.
TEST_F(LongWorkFixture, TargetsWithoutTheirIdNameOrEmbeddingsAreLeftOutAndTheRestKeepTheirOrder) {
  post(R"({"id": 1, "method": "startSearch", "params": {"mode": "group", "similarityThreshold": 0.55, "targets": [
      {"id": "a", "name": "Anna", "embeddings": [[1, 0]], "splitEmbeddings": true},
      {"id": "b", "name": "Bo"},
      {"id": "c", "name": 3, "embeddings": [[1, 0]]},
      {"id": "d", "name": "Dan", "embeddings": [[0, "x"]]},
      {"id": "e", "name": "Eve", "embeddings": [[0.5, 0.25]], "splitEmbeddings": "yes"}]}})");
  ASSERT_TRUE(search.seen);
  EXPECT_EQ(search.seen->config.mode, "group");
  EXPECT_DOUBLE_EQ(search.seen->config.similarityThreshold, 0.55);
  ASSERT_EQ(search.seen->targets.size(), 2u);
  EXPECT_EQ(search.seen->targets[0].id, "a");
  EXPECT_EQ(search.seen->targets[0].splitEmbeddings, true);
  EXPECT_EQ(search.seen->targets[1].id, "e");
  // A splitEmbeddings value that is not a boolean counts as not given; it does not cost Eve her
  // place among the targets.
  EXPECT_EQ(search.seen->targets[1].splitEmbeddings, std::nullopt);
  // 0.5 and 0.25 have exact binary forms, so comparing the floats for equality is sound here.
  EXPECT_EQ(search.seen->targets[1].embeddings, (std::vector<std::vector<float>>{{0.5f, 0.25f}}));
}

TEST_F(LongWorkFixture, ACancelDuringOrAfterTheSearchRepliesCancelledAndTheNextSearchClearsIt) {
  struct Case {
    const char* why;
    bool cancelBeforeLastPhoto;
  };
  for (const Case& c : {Case{"during: the remaining photos are not started", true},
                        Case{"after the last photo, before the flag is read", false}}) {
    SCOPED_TRACE(c.why);
    bool cancelSeenBySearch = false;
    // The cancel message is received from inside the running search, on the same thread, which
    // puts it at a known point of the search instead of leaving it to timing.
    search.during = [&](const FaceSearchPipeline::ShouldCancel& cancel, const FaceSearchPipeline::OnProgress&) {
      if (c.cancelBeforeLastPhoto) {
        bridge->receive(R"({"id": 90, "method": "cancelSearch"})");
        cancelSeenBySearch = cancel();
      } else {
        // In the second round this also shows that starting a search clears the flag, since the
        // first round left it set.
        EXPECT_FALSE(cancel());
        // The search itself never sees this cancel and returns a normal response, yet the reply
        // must still be "cancelled".
        bridge->receive(R"({"id": 91, "method": "cancelSearch"})");
      }
    };
    const std::vector<std::string> scripts = post(R"({"id": 5, "method": "startSearch"})");
    EXPECT_EQ(cancelSeenBySearch, c.cancelBeforeLastPhoto);
    ASSERT_FALSE(scripts.empty());
    // The last script is checked because the cancel message handled in the middle of the search
    // may have put its own reply in front.
    EXPECT_EQ(scripts.back(), R"(__veltrimReply(5, false, {"error":"cancelled"});)");
  }
  // The hook refers to variables of the finished loop and must not run again. Without it the
  // search runs through, and its successful reply shows that the old cancel no longer counts.
  search.during = nullptr;
  EXPECT_EQ(post(R"({"id": 6, "method": "startSearch"})").back().rfind("__veltrimReply(6, true, ", 0), 0u);
}

// Comparing the whole list also shows that a failed search sends nothing besides its error.
TEST_F(LongWorkFixture, AFailingSearchRepliesItsMessage) {
  search.fails = "Không tải được mô hình nhận diện khuôn mặt.";
  EXPECT_EQ(post(R"({"id": 7, "method": "startSearch"})"),
            std::vector<std::string>{R"(__veltrimReply(7, false, {"error":"Không tải được mô hình nhận diện khuôn mặt."});)"});
}

TEST(LongWorkSearchProgress, TheLastScanProgressIsTheDoneStepAndComesBeforeTheReply) {
  // Four workers report 1000 photos within half a second (by the test's clock), out of order,
  // and one reports late after the done step; the page gets the events through a real queue.
  testing::TempDir dir;
  FaceWindowState state(threePhotoSession(), dir.path());
  FakeSink sink;
  FakeWindow window;
  FakeSearch search;
  SerialQueue rpc;
  PageBridge bridge(state, PageBridgeServices{}, window, sink, [&rpc](PageBridge::Job job) { rpc.post(std::move(job)); });
  auto scheme = LRFaceSchemeHandler::create(SchemeFolders{dir.path() / "ui", dir.path() / "thumbs", {}}, {},
                                            {[](auto job) { job(); }, {}});
  // Atomic because the four workers may read the clock at the same time.
  std::atomic<std::int64_t> ticks{0};
  // Replaces the method with one on a test clock that moves 500 microseconds per reading, so 1000
  // readings span half a second however fast the machine is.
  bridge.setMethod("startSearch", searchMethod(search, scheme, [&ticks] {
                     return std::chrono::steady_clock::time_point{} + 500us * ticks.fetch_add(1);
                   }));
  search.during = [&ticks](const FaceSearchPipeline::ShouldCancel&, const FaceSearchPipeline::OnProgress& onProgress) {
    std::atomic<std::int64_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&] {
        // Each number from 1 to 1000 goes to exactly one worker, but the calls themselves may
        // overtake each other. A worker stops when it draws a number above 1000.
        for (std::int64_t done = ++next; done <= 1000; done = ++next) onProgress(done, 1000, "p.jpg");
      });
    }
    // All workers must be done before the late report, otherwise 999 might come in before 1000 and
    // the case would not be tested.
    for (std::thread& worker : workers) worker.join();
    // 400 ticks of 500 microseconds make 0.2 s, so if the late step is left out, it is because the
    // done step has already gone out.
    ticks += 400;  // 0.2 s later: no interval holds it back
    onProgress(999, 1000, "late.jpg");
  };
  bridge.receive(R"({"id": 8, "method": "startSearch"})");
  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool finished = false;
  // A marker job queued behind the search. The test relies on the queue running jobs in order:
  // once the marker has run, the reply is in the sink.
  rpc.post([&] {
    std::lock_guard guard(doneLock);
    finished = true;
    doneChanged.notify_all();
  });
  {
    std::unique_lock guard(doneLock);
    // The predicate covers a marker that ran before the wait began, and the limit turns a marker
    // that never comes into a failed assertion.
    ASSERT_TRUE(doneChanged.wait_for(guard, 10s, [&] { return finished; }));
  }
  const std::vector<std::string> scripts = sink.taken();
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_EQ(scripts.back().rfind("__veltrimReply(8, true, ", 0), 0u) << scripts.back();
  // The script just before the reply is the done step from a worker; had the late 999 been passed
  // on, it would stand here instead.
  EXPECT_EQ(scripts[scripts.size() - 2], R"(__veltrimEvent('scanProgress', {"done":1000,"fileName":"p.jpg","total":1000});)");
  // Leaving out the reply, 1000 reports may reach the page as eight events at most.
  EXPECT_LE(scripts.size() - 1, 8u);
}

TEST_F(LongWorkFixture, GroupFolderPolicyDefaultsAndProgressThenTheResultOrTheError) {
  struct Case {
    const char* params;
    MultiFacePolicy policy;
  };
  // The last case differs from the second only in its capital A: the policy name is matched
  // exactly, and an unknown one falls back to prominentOnly.
  for (const Case& c : {Case{R"({"folderPath": "/refs/team"})", MultiFacePolicy::prominentOnly},
                        Case{R"({"folderPath": "/refs/team", "multiFacePolicy": "allFaces"})", MultiFacePolicy::allFaces},
                        Case{R"({"folderPath": "/refs/team", "multiFacePolicy": "AllFaces"})",
                             MultiFacePolicy::prominentOnly}}) {
    SCOPED_TRACE(c.params);
    const std::vector<std::string> scripts =
        post(std::string(R"({"id": 3, "method": "loadGroupFolder", "params": )") + c.params + "}");
    EXPECT_EQ(groups.seenFolder, "/refs/team");
    EXPECT_EQ(groups.seenPolicy, c.policy);
    ASSERT_EQ(scripts.size(), 3u);  // the first step, the done step, the reply
    EXPECT_EQ(scripts[0], R"(__veltrimEvent('groupLoadProgress', {"done":1,"name":"member 1","total":3});)");
    EXPECT_EQ(scripts[1], R"(__veltrimEvent('groupLoadProgress', {"done":3,"name":"member 3","total":3});)");
    EXPECT_EQ(scripts[2].rfind(R"(__veltrimReply(3, true, {"folderPath":"/refs/team","groupName":"Team")", 0), 0u)
        << scripts[2];
  }
  // The load fails before its first step, so the error reply is the only script.
  EXPECT_EQ(post(R"({"id": 4, "method": "loadGroupFolder", "params": {"folderPath": "/missing"}})"),
            std::vector<std::string>{R"(__veltrimReply(4, false, {"error":"Không tìm thấy thư mục: /missing"});)"});
}

TEST_F(LongWorkFixture, CancellingTheExportChooserNeverCallsTheExporter) {
  // A chooser can come back empty in two ways, with no list or with an empty one, and both must
  // count as cancelled.
  for (const std::optional<std::vector<std::string>>& choice :
       {std::optional<std::vector<std::string>>{}, std::optional<std::vector<std::string>>{std::vector<std::string>{}}}) {
    window.nextChoice = choice;
    // A dismissed chooser is a successful reply with cancelled true, not an error, and no progress
    // event goes out before it.
    EXPECT_EQ(post(R"({"id": 2, "method": "exportToFinder", "params": {"groups": [{"personName": "A", "paths": []}]}})"),
              std::vector<std::string>{R"(__veltrimReply(2, true, {"cancelled":true});)"});
  }
  EXPECT_EQ(exporter.calls, 0);
  ASSERT_FALSE(window.choosers.empty());
  EXPECT_EQ(window.choosers[0].title, "Chọn thư mục đích để xuất ảnh");
  EXPECT_TRUE(window.choosers[0].chooseFolders);
  EXPECT_FALSE(window.choosers[0].multiple);
  EXPECT_TRUE(window.choosers[0].canCreateFolders);
}

TEST_F(LongWorkFixture, ExportOptionsGroupsAndOpeningTheFolder) {
  struct Case {
    const char* why;
    const char* params;
    BatchExportOptions options;
    bool opened;
  };
  // Each row gives the params and the options expected from them. The opened column follows
  // openAfterExport, which counts as true when it is missing.
  const std::vector<Case> cases = {
      {"defaults", R"({})", {false, ExistingFolderPolicy::mergeMissingFiles, false, true}, true},
      {"an unknown policy merges", R"({"existingFolderPolicy": "overwrite"})",
       {false, ExistingFolderPolicy::mergeMissingFiles, false, true}, true},
      {"all given",
       R"({"alwaysCreateSubfolders": true, "existingFolderPolicy": "skipExistingFolder", "includeReferencePhotos": true,
           "includePairedRaw": false, "openAfterExport": false})",
       {true, ExistingFolderPolicy::skipExistingFolder, true, false}, false}};
  window.nextChoice = std::vector<std::string>{"/out"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    window.opened.clear();
    // Were it not cleared when the export starts, the fake would stop before file 1 and the two
    // progress events below would be missing.
    state.exportCancelFlag = true;  // a cancel left from an earlier export
    const std::vector<std::string> scripts =
        post(std::string(R"({"id": 9, "method": "exportToFinder", "params": )") + c.params + "}");
    ASSERT_TRUE(exporter.seenOptions);
    // Compared field by field so that a failure names the option that is wrong.
    EXPECT_EQ(exporter.seenOptions->alwaysCreateSubfolders, c.options.alwaysCreateSubfolders);
    EXPECT_EQ(exporter.seenOptions->existingFolderPolicy, c.options.existingFolderPolicy);
    EXPECT_EQ(exporter.seenOptions->includeReferencePhotos, c.options.includeReferencePhotos);
    EXPECT_EQ(exporter.seenOptions->includePairedRaw, c.options.includePairedRaw);
    EXPECT_EQ(exporter.seenDestination, "/out");
    // Two progress events, one for each file of the fake, and then the reply.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], R"(__veltrimEvent('exportProgress', {"copied":1,"done":1,"folderName":"Anna","total":2});)");
    EXPECT_EQ(scripts[2].rfind(R"(__veltrimReply(9, true, {"cancelled":false,)", 0), 0u) << scripts[2];
    EXPECT_TRUE(window.opened.empty());  // opened on the main thread
    runMain();
    EXPECT_EQ(window.opened, c.opened ? std::vector<std::string>{"/out"} : std::vector<std::string>{});
  }

  // A group needs both a name and paths, so the second and third are dropped. Bo stays, because
  // referencePaths of the wrong type is merely treated as empty.
  post(R"({"id": 10, "method": "exportToFinder", "params": {"groups": [
      {"personName": "Anna", "paths": ["/p/a.jpg"], "referencePaths": ["/r/a.jpg"]},
      {"personName": "NoPaths"},
      {"paths": ["/p/b.jpg"]},
      {"personName": "Bo", "paths": ["/p/b.jpg"], "referencePaths": "x"}]}})");
  ASSERT_EQ(exporter.seenGroups.size(), 2u);
  EXPECT_EQ(exporter.seenGroups[0].referencePaths, std::vector<std::string>{"/r/a.jpg"});
  EXPECT_EQ(exporter.seenGroups[1].personName, "Bo");
  EXPECT_TRUE(exporter.seenGroups[1].referencePaths.empty());

  // Carries out the folder opening left over from the export above, so that the clear below
  // removes it and it cannot be mistaken for one made by the cancelled export.
  runMain();
  // A cancelled export replies its result and does not open the folder.
  window.opened.clear();
  // The cancel arrives during file 1 of 2, so the check before file 2 ends the export.
  exporter.onFile = [this](std::int64_t) { bridge->receive(R"({"id": 99, "method": "cancelExport"})"); };
  const std::vector<std::string> scripts = post(R"({"id": 11, "method": "exportToFinder"})");
  EXPECT_NE(scripts.back().find(R"(__veltrimReply(11, true, {"cancelled":true,)"), std::string::npos) << scripts.back();
  runMain();
  EXPECT_TRUE(window.opened.empty());
}

TEST_F(LongWorkFixture, CheckUpdateAnswersFromTheReleaseInformation) {
  // With no release information the reply holds nothing but available false; the version fields
  // are left out, not sent empty.
  EXPECT_EQ(post(R"({"id": 1, "method": "checkUpdate"})"),
            std::vector<std::string>{R"(__veltrimReply(1, true, {"available":false});)"});
  updater.release = release("999.0.0");
  updater.release->notes = "Mới";
  const std::string current(AppConstants::appVersion);
  EXPECT_EQ(post(R"({"id": 2, "method": "checkUpdate"})"),
            std::vector<std::string>{R"(__veltrimReply(2, true, {"available":true,"currentVersion":")" + current +
                                     R"(","hasUrl":true,"latestVersion":"999.0.0","notes":"Mới"});)"});
  // The same version as the running one is not an update, and a cleared address turns hasUrl
  // false; the rest of the information is still sent.
  updater.release = release(current);
  updater.release->fullUrl.clear();
  EXPECT_EQ(post(R"({"id": 3, "method": "checkUpdate"})"),
            std::vector<std::string>{R"(__veltrimReply(3, true, {"available":false,"currentVersion":")" + current +
                                     R"(","hasUrl":false,"latestVersion":")" + current + R"(","notes":""});)"});
  // Each check passes a timeout of 3 seconds, where performUpdate passes 5.
  EXPECT_EQ(updater.seenTimeouts, (std::vector<double>{3.0, 3.0, 3.0}));
}

TEST(LongWorkUpdate, AnUnreachableServerWithAnEmptyStoreMeansNoUpdate) {
  testing::TempDir dir;
  FaceWindowState state(threePhotoSession(), dir.path());
  FakeSink sink;
  FakeWindow window;
  // Uses the real release client on a local port where nothing listens, with a store file that
  // does not exist yet, so neither the server nor an earlier answer can supply a release.
  ReleasePluginUpdating updater(ReleaseInfoClient(
      "http://127.0.0.1:" + std::to_string(testing::LoopbackServer::closedPort()), dir.path() / "last_release.json"));
  PageBridge bridge(state, PageBridgeServices{}, window, sink, [](PageBridge::Job job) { job(); });
  bridge.setMethod("checkUpdate", checkUpdateMethod(updater));
  bridge.receive(R"({"id": 1, "method": "checkUpdate"})");
  EXPECT_EQ(sink.taken(), std::vector<std::string>{R"(__veltrimReply(1, true, {"available":false});)"});
  // A failed request must not leave a store file behind.
  EXPECT_FALSE(stdfs::exists(dir.path() / "last_release.json"));
}

TEST_F(LongWorkFixture, PerformUpdatePassesEveryProgressStepAndRepliesTheInstalledVersion) {
  // Without release information there is nothing to install: the page gets an error, and the count
  // below shows that the installer was not called.
  EXPECT_EQ(post(R"({"id": 1, "method": "performUpdate"})"),
            std::vector<std::string>{R"(__veltrimReply(1, false, {"error":"Không lấy được thông tin bản cập nhật từ máy chủ."});)"});
  EXPECT_EQ(updater.installs, 0);
  // An older release than this one is installed all the same: the user asked for it.
  updater.release = release("0.0.1");
  // The full list fixes the order as well: each step in turn, the repeated 40 percent included,
  // and the reply last.
  EXPECT_EQ(post(R"({"id": 2, "method": "performUpdate"})"),
            (std::vector<std::string>{R"(__veltrimEvent('updateProgress', {"percent":40,"text":"Đang tải bản cập nhật…"});)",
                                      R"(__veltrimEvent('updateProgress', {"percent":40,"text":"Đang tải bản cập nhật…"});)",
                                      R"(__veltrimEvent('updateProgress', {"percent":100,"text":"Cập nhật hoàn tất!"});)",
                                      R"(__veltrimReply(2, true, {"ok":true,"version":"0.0.1","wasPatch":true});)"}));
  updater.fails = "Không tìm thấy thư mục plugin đang cài đặt.";
  // Only the last script is compared, because the fake sends its two 40 percent steps before it
  // fails.
  EXPECT_EQ(post(R"({"id": 3, "method": "performUpdate"})").back(),
            R"(__veltrimReply(3, false, {"error":"Không tìm thấy thư mục plugin đang cài đặt."});)");
  EXPECT_EQ(updater.seenTimeouts, (std::vector<double>{5.0, 5.0, 5.0}));
}

TEST_F(LongWorkFixture, ACloseDuringAnInstallWaitsForItAndAClosedWindowStartsNoNewWork) {
  updater.release = release("2.0.0");
  int closes = 0;
  bool installEndedFirst = false;
  updater.during = [&] {
    // Asks for the close while the install is running. The callback must not run here; it notes
    // whether the install's reply was already the last script when it does run.
    hold.closeWhenIdle([&] {
      ++closes;
      installEndedFirst = !sink.taken().empty() && sink.taken().back().rfind("__veltrimReply(1, true", 0) == 0;
    });
    EXPECT_EQ(closes, 0);
  };
  post(R"({"id": 1, "method": "performUpdate"})");
  // Even after the install has replied, the close is only queued for the main thread; runMain() is
  // what carries it out.
  EXPECT_EQ(closes, 0);
  runMain();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(installEndedFirst);
  // With the hook gone, a second install would not ask for another close.
  updater.during = nullptr;
  // Once the window has closed a message gets no reply at all, not even an error, and the install
  // count stays at 1.
  EXPECT_TRUE(post(R"({"id": 2, "method": "performUpdate"})").empty());
  EXPECT_EQ(updater.installs, 1);
}

// Unlike an install, an export is not waited for to its end: the close request makes the
// exporter's cancel test true. With the request made during file 2 of 5, file 2 is finished and
// file 3 is not started.
TEST_F(LongWorkFixture, ACloseDuringAnExportStopsItAfterTheFileBeingCopied) {
  window.nextChoice = std::vector<std::string>{"/out"};
  exporter.files = 5;
  int closes = 0;
  std::int64_t copiedAtClose = -1;
  exporter.onFile = [&](std::int64_t file) {
    if (file == 2) hold.closeWhenIdle([&] { ++closes; });
    // Holds the last file begun before the window closed. The close cannot run before runMain(),
    // so any file started after the request would raise this above 2.
    if (closes == 0) copiedAtClose = file;
  };
  const std::vector<std::string> scripts = post(R"({"id": 1, "method": "exportToFinder"})");
  EXPECT_EQ(copiedAtClose, 2);
  EXPECT_NE(scripts.back().find(R"({"cancelled":true,)"), std::string::npos) << scripts.back();
  EXPECT_NE(scripts.back().find(R"("copied":2,)"), std::string::npos) << scripts.back();
  // The export has ended and replied, yet the close still waits for its turn on the main thread.
  EXPECT_EQ(closes, 0);
  runMain();
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace veltrim
