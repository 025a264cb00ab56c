// The live exchange against a fake plug-in that writes into a temporary exchange folder. A fake
// clock drives the waits (the plug-in acts while the window sleeps); one force sync runs on the
// real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "facewindow/LiveBatchState.h"
#include "facewindow/LiveExchange.h"
#include "facewindow/LiveSelectionState.h"
#include "facewindow/PageBridge.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Clock = LiveClock::Clock;

// The tests play the plug-in by writing files into a temporary folder and play the page by sending
// requests to a PageBridge. LiveExchange sits between them: a poll turns new selection and batch
// files into events, and the methods it installs on the bridge write commands and wait for
// answers. Everything the page would receive ends up as a script in the sink, which poll() and
// request() empty first, so their result belongs to one step alone. Waiting costs no real time,
// because the fixture's clock moves only when the exchange sleeps.
class FakeSink : public ScriptSink {
 public:
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  std::vector<std::string> scripts;
};

class FakeWindow : public WindowHooks {
 public:
  // Answers at once with no choice, as if the user had cancelled.
  void choose(const Chooser&, ChooserDone done) override { done(std::nullopt); }
  void openFolder(const std::string&) override {}
  void closeWindow() override { ++closes; }
  int closes = 0;
};

// Time that passes only when the exchange sleeps; the fake plug-in acts on the n-th sleep.
struct FakeTime {
  // Starts at the clock's zero point, so seconds() gives the total time slept.
  Clock::time_point now{};
  int sleeps = 0;
  std::function<void(int sleep)> onSleep;

  // Both functions hold a pointer to this object, so it must neither move nor end before the
  // exchange that uses them.
  LiveClock clock() {
    return {[this] { return now; },
            [this](Clock::duration pause) {
              // The time moves on before onSleep runs, so a file written on the n-th sleep is
              // there for the look that follows it.
              now += pause;
              ++sleeps;
              if (onSleep) onSleep(sleeps);
            }};
  }
  double seconds() const { return std::chrono::duration<double>(now - Clock::time_point{}).count(); }
};

// Three photos and no source name: the replies below that report photoCount 3 draw on this
// session.
FaceWindowSessionInput session() {
  return json::decode<FaceWindowSessionInput>(R"({"photos": [
      {"id": "1", "path": "/p/a.jpg", "fileName": "a.jpg"}, {"id": "2", "path": "/p/b.jpg", "fileName": "b.jpg"}, {"id": "3", "path": "/p/c.jpg", "fileName": "c.jpg"}],
      "activePhotoId": "2", "activePhotoPath": "/p/b.jpg"})");
}

const char* const ackText = R"({"seq": 1, "ok": true, "updatedCount": 5, "collectionCount": 2, "message": "Xong"})";
// The same record as ackText, with its keys in alphabetical order and no blanks: the answer is
// decoded and encoded anew, not passed on as text.
const char* const ackReply = R"({"collectionCount":2,"message":"Xong","ok":true,"seq":1,"updatedCount":5})";

class LiveExchangeFixture : public ::testing::Test {
 protected:
  LiveExchangeFixture() { makeExchange(session()); }

  void makeExchange(FaceWindowSessionInput start, std::optional<LiveClock> clock = std::nullopt) {
    // Taken down from the user to the used: the exchange refers to the bridge, and the bridge to
    // the state that is replaced next.
    live.reset();
    bridge.reset();
    state = std::make_unique<FaceWindowState>(std::move(start), dir.path() / "refs");
    // Jobs run in place, so a request has its reply in the sink by the time receive() returns.
    bridge =
        std::make_unique<PageBridge>(*state, PageBridgeServices{}, window, sink, [](PageBridge::Job job) { job(); });
    LiveExchange::Hooks hooks;
    hooks.registerPhotos = [this](const std::vector<FaceSearchPhotoInput>& photos) {
      // Notes how many scripts were already sent, which lets a test prove that the registration
      // came before the event.
      registered.push_back({photos, sink.scripts.size()});
    };
    hooks.onMainAfter = [this](std::chrono::milliseconds delay, std::function<void()> job) {
      // Kept with its delay and not run, so a test can see that nothing happened yet and then run
      // the job itself.
      laterOnMain.push_back({delay, std::move(job)});
    };
    live = std::make_unique<LiveExchange>(dir.path(), *bridge, sink, hooks, clock.value_or(time.clock()));
    // Puts the exchange's own methods on the bridge; it has to happen before a test sends one of
    // them.
    live->installMethods();
  }

  void plugin(const std::string& name, const std::string& bytes) { dir.write(name, bytes); }
  /// The scripts one poll raised.
  std::vector<std::string> poll() {
    // Drops the scripts of earlier steps, so the returned list holds what this poll raised.
    sink.scripts.clear();
    live->pollLiveLightroomState();
    return sink.scripts;
  }
  /// The scripts one request gave.
  std::vector<std::string> request(const std::string& body) {
    sink.scripts.clear();
    bridge->receive(body);
    return sink.scripts;
  }
  std::vector<std::string> apply(const std::string& params = "{}") {
    // The parameters are spliced in as raw JSON text and must be a complete value. Replies to
    // apply() carry the id 4.
    return request(R"({"id": 4, "method": "applyToLightroom", "params": )" + params + "}");
  }
  std::string commandFile(int seq) { return testing::readFile(dir.file(LiveExchange::applyFileName(seq))); }

  struct Registration {
    std::vector<FaceSearchPhotoInput> photos;
    std::size_t scriptsBefore;  // how many scripts the page had been sent at that moment
  };
  struct Later {
    std::chrono::milliseconds delay;
    std::function<void()> job;
  };

  // The order matters at the end of a test: members are destroyed from the last to the first, so
  // the exchange goes before the bridge, the state, the sink and the clock it uses.
  testing::TempDir dir;
  FakeTime time;
  FakeSink sink;
  FakeWindow window;
  std::unique_ptr<FaceWindowState> state;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<LiveExchange> live;
  std::vector<Registration> registered;
  std::vector<Later> laterOnMain;
};

// extra is placed before the closing brace, so it has to begin with a comma. The line break at the
// end belongs to the text that the event must repeat unchanged.
std::string selection(int version, const std::string& extra = "") {
  return R"({ "version": )" + std::to_string(version) + R"(, "selectedRefPaths": ["/p/a.jpg"], "selectedCount": 1)" +
         extra + " }\n";
}

std::string event(const std::string& name, const std::string& text) { return PageBridge::eventScript(name, text); }

TEST_F(LiveExchangeFixture, ASelectionIsAnnouncedOnlyAboveTheHighestVersionSeen) {
  struct Step {
    std::string file;
    bool announced;
  };
  // Version 0 is not above the starting point, and 1 is. After that the mark stays at 1: the lower
  // versions neither raise an event nor reset it, so a plug-in that counts from below again is
  // heard only once it passes 1.
  const Step steps[] = {
      {selection(0), false},
      {selection(1), true},
      {selection(1, R"(, "activePhotoId": "7")"), false},  // rewritten, same version
      {selection(1), false},
      {selection(-3), false},  // the plug-in counts again from below
      {selection(0), false},
  };
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    plugin(LiveExchange::selectionFile, s.file);
    const std::vector<std::string> scripts = poll();
    if (s.announced) {
      EXPECT_EQ(scripts, std::vector<std::string>{event("lrSelectionChanged", s.file)}) << "the file's text as read";
    } else {
      EXPECT_TRUE(scripts.empty());
    }
  }
  EXPECT_TRUE(poll().empty()) << "an unchanged file is not announced again";
  EXPECT_TRUE(registered.empty()) << "no batch file: nothing else happens";
}

TEST_F(LiveExchangeFixture, ANewBatchReplacesThePhotosAndTheSchemeHandlerLearnsThemBeforeThePage) {
  // newerField is unknown to the decoder and does not stop the batch. It still reaches the page,
  // since the event carries the file's text and not the decoded record.
  const std::string batch =
      R"({"version": 1, "sourceName": "Bộ sưu tập", "photos": [{"id": "9", "path": "/q/z.jpg", "fileName": "z.jpg"}, )"
      R"({"id": "8", "path": "/q/y.jpg", "fileName": "y.jpg"}], "newerField": [1, 2]})";
  plugin(LiveExchange::batchFile, batch);
  EXPECT_EQ(poll(), std::vector<std::string>{event("lrBatchChanged", batch)});
  ASSERT_EQ(registered.size(), 1u);
  // The page may ask for thumbnails as soon as it hears of the batch, so the photos must be known
  // to the scheme handler by then.
  EXPECT_EQ(registered[0].scriptsBefore, 0u) << "registered before the event was raised";
  ASSERT_EQ(registered[0].photos.size(), 2u);
  EXPECT_EQ(registered[0].photos[1].id, "8");

  EXPECT_EQ(state->batch().sourceName, "Bộ sưu tập");
  // Asks through the bridge, which shows that a reloaded page would get the new photos too.
  const std::vector<std::string> session = request(R"({"id": 2, "method": "getSession"})");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_NE(session[0].find(R"("photos":[{"fileName":"z.jpg","id":"9","path":"/q/z.jpg"},)"), std::string::npos)
      << session[0];
  EXPECT_NE(session[0].find(R"("sourceName":"Bộ sưu tập")"), std::string::npos) << session[0];
  // Only the batch is replaced: the active photo is still 2 although no photo of the new batch has
  // that id.
  EXPECT_NE(session[0].find(R"("activePhotoId":"2")"), std::string::npos) << "the session's other fields stay";

  EXPECT_TRUE(poll().empty());
  EXPECT_EQ(registered.size(), 1u) << "the same version is not taken over twice";
}

TEST(LiveFileCodec, TheStrictDecoderRefusesTrailingTextAndBytesThatAreNotUtf8) {
  // What the exchange relies on to pass a live file's text on as a script value.
  const std::string good = selection(1);
  EXPECT_NO_THROW(json::decode<LiveSelectionState>(good));
  // A decoder that stops after the first complete value would accept the first three texts. The
  // others contain the bytes E9 and EF without the bytes UTF-8 requires after them, once inside a
  // string and otherwise outside the object.
  for (const std::string& bad : {good + "x", good + "{}", good + ");alert(1);//", good + "\xE9",
                                 selection(1, ", \"activePhotoName\": \"caf\xE9\""), std::string("\xEF") + good}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(json::decode<LiveSelectionState>(bad), json::DecodeError);
  }
}

TEST_F(LiveExchangeFixture, LiveFilesThatAreNotExactlyTheRecordAreIgnoredAndTheirVersionNotTakenOver) {
  // Batch and selection both carry version 2, above the start, so a refusal can only be due to the
  // form of the file.
  const std::string batch =
      R"({"version": 2, "sourceName": "S", "photos": [{"id": "9", "path": "/q/z.jpg", "fileName": "z.jpg"}]})";
  const std::string sel = selection(2);
  struct Case {
    const char* name;
    std::string selectionFile;
    std::string batchFile;
  };
  // Each case spoils both files in the same way, so neither reader can be more lenient than the
  // other. The last one shows that 2.5 is refused as a version, not rounded to 2.
  const Case cases[] = {
      {"trailing script", sel + ");alert(1);//", batch + ");alert(1);//"},
      {"a second value", sel + "{}", batch + "[]"},
      {"not UTF-8 in a text", selection(2, ", \"activePhotoName\": \"caf\xE9.jpg\""),
       R"({"version": 2, "sourceName": "caf)"
       "\xE9"
       R"(", "photos": []})"},
      {"not UTF-8 outside a text", sel + "\xC3", batch + "\xFF"},
      {"half written", sel.substr(0, sel.size() / 2), batch.substr(0, batch.size() / 2)},
      {"a required key missing", R"({"version": 2, "selectedCount": 1})", R"({"version": 2, "photos": []})"},
      {"a number where a text belongs", selection(2, R"(, "activePhotoId": 7)"),
       R"({"version": 2, "sourceName": 5, "photos": []})"},
      {"a fractional version", R"({"version": 2.5, "selectedRefPaths": [], "selectedCount": 0})",
       R"({"version": 2.5, "sourceName": "S", "photos": []})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin(LiveExchange::selectionFile, c.selectionFile);
    plugin(LiveExchange::batchFile, c.batchFile);
    EXPECT_TRUE(poll().empty());
    EXPECT_TRUE(registered.empty());
    // The three photos of the session are still in place, so a refused batch leaves nothing half
    // replaced.
    EXPECT_EQ(state->batch().photos.size(), 3u);
  }
  // The same versions, now well formed, are still new.
  plugin(LiveExchange::selectionFile, sel);
  plugin(LiveExchange::batchFile, batch);
  // Had a refused file left its version behind, 2 would no longer be above the mark and both lists
  // would be empty. The selection is announced before the batch within one poll.
  EXPECT_EQ(poll(), (std::vector<std::string>{event("lrSelectionChanged", sel), event("lrBatchChanged", batch)}));
}

TEST_F(LiveExchangeFixture, GetLiveLrSelectionRepliesTheRecordAndLeavesTheVersionAlone) {
  plugin(LiveExchange::selectionFile, selection(3, R"(, "activePhotoId": "7", "unknown": {})"));
  // The reply is the decoded record encoded again: the unknown key is gone and the keys are in
  // alphabetical order, unlike the event, which repeats the file.
  EXPECT_EQ(request(R"({"id": 5, "method": "getLiveLrSelection"})"),
            std::vector<std::string>{PageBridge::replyScript(
                5, true, R"({"activePhotoId":"7","selectedCount":1,"selectedRefPaths":["/p/a.jpg"],"version":3})")});
  // The request read version 3 without moving the mark, so the next poll still announces it.
  EXPECT_EQ(poll().size(), 1u) << "asking does not count as having seen it";
}

TEST_F(LiveExchangeFixture, GetLiveLrSelectionWithoutAUsableFileAnswersFromTheSession) {
  struct Case {
    const char* name;
    const char* session;
    const char* reply;
  };
  // The order of preference: the first case has both an active photo and references, and the
  // references win. With an active photo alone, its path becomes the single reference. With
  // neither, the list is empty. Version 0 in the replies stays below what a real selection
  // announces.
  const Case cases[] = {
      {"the session's references",
       R"({"photos": [], "activePhotoPath": "/p/b.jpg", "selectedRefPaths": ["/r/1", "/r/2"]})",
       R"({"activePhotoPath":"/p/b.jpg","selectedCount":2,"selectedRefPaths":["/r/1","/r/2"],"version":0})"},
      {"the active photo", R"({"photos": [], "activePhotoPath": "/p/b.jpg", "activePhotoName": "b.jpg"})",
       R"({"activePhotoName":"b.jpg","activePhotoPath":"/p/b.jpg","selectedCount":1,"selectedRefPaths":["/p/b.jpg"],"version":0})"},
      {"nothing", R"({"photos": []})", R"({"selectedCount":0,"selectedRefPaths":[],"version":0})"},
  };
  // The file exists and has a high version, but the text after the object makes it unusable, so
  // the fallback covers more than a missing file.
  plugin(LiveExchange::selectionFile, selection(4) + "trailing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeExchange(json::decode<FaceWindowSessionInput>(c.session));
    EXPECT_EQ(request(R"({"id": 6, "method": "getLiveLrSelection"})"),
              std::vector<std::string>{PageBridge::replyScript(6, true, c.reply)});
  }
}

TEST_F(LiveExchangeFixture, ForceSyncWithoutANewBatchWaitsItsTimeAndRepliesTheUnchangedBatch) {
  // A batch file is present, but version 0 is not new, so the sync neither ends early nor takes
  // over its name and empty photo list.
  plugin(LiveExchange::batchFile, R"({"version": 0, "sourceName": "old", "photos": []})");
  const std::vector<std::string> scripts = request(R"({"id": 8, "method": "forceSyncLightroom"})");
  EXPECT_EQ(scripts, std::vector<std::string>{PageBridge::replyScript(
                         8, true, R"({"ok":true,"photoCount":3,"sourceName":"Lightroom Classic"})")});
  // The flag is still there after the reply: the exchange writes it and leaves it to the other
  // side.
  EXPECT_EQ(testing::readFile(dir.file(LiveExchange::forceSyncFile)), "1");
  EXPECT_NEAR(time.seconds(), 2.5, 0.12 + 1e-9);
  // 20 pauses make 2.40 s, still short of 2.5, and the 21st brings 2.52 s. That overshoot of less
  // than one pause is the tolerance above.
  EXPECT_EQ(time.sleeps, 21) << "looked every 0.12 s";
}

TEST_F(LiveExchangeFixture, ForceSyncEndsAsSoonAsANewBatchArrives) {
  const std::string batch =
      R"({"version": 1, "sourceName": "Mới", "photos": [{"id": "9", "path": "/q/z.jpg", "fileName": "z.jpg"}]})";
  time.onSleep = [&](int sleep) {
    // Written during the second sleep, so the look after it finds the batch and no third sleep
    // follows.
    if (sleep == 2) plugin(LiveExchange::batchFile, batch);
  };
  // The event comes before the reply, so the page has the new photos when its request completes.
  // The count and the name in the reply already come from the new batch.
  EXPECT_EQ(
      request(R"({"id": 8, "method": "forceSyncLightroom"})"),
      (std::vector<std::string>{event("lrBatchChanged", batch),
                                PageBridge::replyScript(8, true, R"({"ok":true,"photoCount":1,"sourceName":"Mới"})")}));
  EXPECT_EQ(time.sleeps, 2);
}

TEST_F(LiveExchangeFixture, ForceSyncThatCannotWriteItsFlagStillWaitsAndReplies) {
  // A file cannot be written over a folder, which makes the write fail on any platform without
  // changing permissions.
  stdfs::create_directory(dir.path() / LiveExchange::forceSyncFile);  // a folder in the flag's place
  EXPECT_EQ(request(R"({"id": 8, "method": "forceSyncLightroom"})").size(), 1u);
  // The same 21 pauses as with the flag written: the failure neither shortens the wait nor
  // suppresses the reply.
  EXPECT_EQ(time.sleeps, 21);
}

TEST(LiveExchangeRealClock, ForceSyncWithoutABatchTakesAboutTwoAndAHalfSeconds) {
  testing::TempDir dir;
  FaceWindowState state(session(), dir.path() / "refs");
  FakeSink sink;
  FakeWindow window;
  PageBridge bridge(state, PageBridgeServices{}, window, sink, [](PageBridge::Job job) { job(); });
  // Neither hooks nor a clock are given, so the exchange sleeps in real time and has to work
  // without the callbacks.
  LiveExchange live(dir.path(), bridge, sink, {});
  live.installMethods();
  const auto start = Clock::now();
  bridge.receive(R"({"id": 1, "method": "forceSyncLightroom"})");
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(sink.scripts, std::vector<std::string>{PageBridge::replyScript(
                              1, true, R"({"ok":true,"photoCount":3,"sourceName":"Lightroom Classic"})")});
  EXPECT_GE(elapsed, 2.5);
  // The expected time is about 2.52 s, so this leaves nearly half a second for a busy machine.
  EXPECT_LT(elapsed, 3.0);
  std::printf("force sync without a batch: %.3f s\n", elapsed);
}

TEST_F(LiveExchangeFixture, TheCommandCarriesTheDefaultsCompactly) {
  apply();  // unanswered: the wait runs out on the fake clock
  // The whole text is compared, so a new key, another default or a changed key order shows up
  // here. The plug-in reads these names, and both sides have to change together.
  EXPECT_EQ(
      commandFile(1),
      R"({"applyGroups":[],"closeWindow":false,"collectionSetName":"Lọc Khuôn Mặt AI","colorLabelMid":"yellow",)"
      R"("colorLabelSure":"purple","createCollections":true,"includeUnclassifiedCollection":false,)"
      R"("pickMid":"unchanged","pickSure":"pick","ratingMid":-1,"ratingSure":-1,"seq":1,"unclassifiedPhotoIds":[]})");
}

TEST_F(LiveExchangeFixture, TheCommandTakesThePagesValuesAndDefaultsForWrongTypes) {
  // A value of the wrong type counts as not given: 1 is no boolean, null no text, "2" no number,
  // and each falls back to its default. 4.9 is a number and is cut to 4. One number among the
  // unclassified ids discards the whole list, not just that entry. Groups without a text as
  // personName are dropped, while a group with a bad id list stays and gets an empty one.
  apply(R"({"closeWindow": 1, "colorLabelSure": "red", "pickSure": 3, "ratingSure": 4.9, "colorLabelMid": null,
            "pickMid": "reject", "ratingMid": "2", "createCollections": false, "collectionSetName": "Đội A",
            "unclassifiedPhotoIds": ["u1", 2], "includeUnclassifiedCollection": true,
            "applyGroups": [{"personName": "An", "surePhotoIds": ["1", "2"], "midPhotoIds": "3"},
                            {"surePhotoIds": ["4"]}, {"personName": 5}, {"personName": "Bình", "midPhotoIds": ["6"]}]})");
  EXPECT_EQ(
      commandFile(1),
      R"({"applyGroups":[{"midPhotoIds":[],"personName":"An","surePhotoIds":["1","2"]},)"
      R"({"midPhotoIds":["6"],"personName":"Bình","surePhotoIds":[]}],"closeWindow":false,)"
      R"("collectionSetName":"Đội A","colorLabelMid":"yellow","colorLabelSure":"red","createCollections":false,)"
      R"("includeUnclassifiedCollection":true,"pickMid":"reject","pickSure":"pick","ratingMid":-1,"ratingSure":4,)"
      R"("seq":1,"unclassifiedPhotoIds":[]})");
  // The number kept in the state matches the one in the file name and in the command.
  EXPECT_EQ(state->applySeq, 1);
}

TEST_F(LiveExchangeFixture, ApplyCommandsAreNumberedFromOne) {
  // Only the second command has an answer waiting, so the first runs into its time limit.
  plugin(LiveExchange::ackFileName(2), ackText);
  apply();
  // The answer is matched by the number in its file name; the seq inside it is passed on but not
  // compared.
  EXPECT_EQ(apply(), std::vector<std::string>{PageBridge::replyScript(4, true, ackReply)})
      << "the second command's answer, although it says seq 1";
  EXPECT_TRUE(stdfs::exists(dir.path() / "apply_1.json"));
  EXPECT_NE(commandFile(2).find(R"("seq":2)"), std::string::npos);
  // The number rises even when a command went unanswered, so a late answer to the first cannot be
  // taken for the second.
  EXPECT_EQ(state->applySeq, 2);
}

TEST_F(LiveExchangeFixture, AnAckAlreadyThereIsTakenAtOnce) {
  plugin(LiveExchange::ackFileName(1), ackText);  // left by an earlier window process
  EXPECT_EQ(apply(), std::vector<std::string>{PageBridge::replyScript(4, true, ackReply)});
  // The exchange looks for the answer before its first pause.
  EXPECT_EQ(time.sleeps, 0);
}

TEST_F(LiveExchangeFixture, AHalfWrittenAckIsReadAgainUntilItIsWhole) {
  const std::string whole = ackText;
  // The first sleep leaves 20 characters of the answer, the second changes nothing, and the third
  // completes it. Text that does not decode therefore counts as not there yet, not as a failure.
  time.onSleep = [&](int sleep) {
    if (sleep == 1) plugin(LiveExchange::ackFileName(1), whole.substr(0, 20));
    if (sleep == 3) plugin(LiveExchange::ackFileName(1), whole);
  };
  EXPECT_EQ(apply(), std::vector<std::string>{PageBridge::replyScript(4, true, ackReply)});
  EXPECT_EQ(time.sleeps, 3);
  // Three pauses of 0.12 s; the exchange returns on the first look that finds the whole record.
  EXPECT_NEAR(time.seconds(), 0.36, 1e-9);
  EXPECT_TRUE(laterOnMain.empty()) << "no close asked";
}

TEST_F(LiveExchangeFixture, NoAckWithinTheWaitGivesTheTimeOutText) {
  EXPECT_EQ(apply(), std::vector<std::string>{PageBridge::replyScript(
                         4, false,
                         R"({"error":"Hết thời gian chờ Lightroom Classic áp dụng. Hãy kiểm tra xem Lightroom có )"
                         R"(đang mở hộp thoại chặn nào không."})")});
  // 35 s is no multiple of 0.12: 291 pauses make 34.92 s and the 292nd ends at 35.04 s, within the
  // tolerance of one pause.
  EXPECT_NEAR(time.seconds(), 35.0, 0.12 + 1e-9);
}

TEST_F(LiveExchangeFixture, ACommandThatCannotBeWrittenFailsWithTheReason) {
  // A folder with the command's name makes writing it fail.
  stdfs::create_directory(dir.path() / "apply_1.json");
  const std::vector<std::string> scripts = apply();
  ASSERT_EQ(scripts.size(), 1u);
  // Only the start of the script is fixed here; of the reason itself the test asks no more than
  // the file name.
  EXPECT_EQ(scripts[0].rfind(R"(__veltrimReply(4, false, {"error":")", 0), 0u) << scripts[0];
  EXPECT_NE(scripts[0].find("apply_1.json"), std::string::npos) << "the error names the file: " << scripts[0];
  // A command that was never written cannot be answered, so the failure is reported without
  // waiting.
  EXPECT_EQ(time.sleeps, 0);
}

TEST_F(LiveExchangeFixture, ASuccessfulAckWithCloseWindowClosesTheWindowLater) {
  struct Case {
    const char* name;
    bool closeWindow;
    bool ok;
    bool closes;
  };
  // Closing needs both the request and an answer with ok true; each of the other two cases lacks
  // one of them.
  const Case cases[] = {{"asked and applied", true, true, true},
                        {"asked, not applied", true, false, false},
                        {"applied, not asked", false, true, false}};
  int seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    laterOnMain.clear();
    window.closes = 0;
    // The three cases share one exchange, so its command number goes on rising and each answer
    // must be filed under the next one.
    ++seq;
    plugin(LiveExchange::ackFileName(seq), R"({"seq": 0, "ok": )" + std::string(c.ok ? "true" : "false") +
                                               R"(, "updatedCount": 0, "collectionCount": 0, "message": "m"})");
    const std::vector<std::string> scripts =
        apply(std::string(R"({"closeWindow": )") + (c.closeWindow ? "true" : "false") + "}");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].rfind("__veltrimReply(4, true, ", 0), 0u) << "an ack with ok false is still an answer";
    // The reply has been sent while the window is still open; closing it is left to the delayed
    // job.
    EXPECT_EQ(window.closes, 0) << "never at once";
    if (c.closes) {
      ASSERT_EQ(laterOnMain.size(), 1u);
      EXPECT_EQ(laterOnMain[0].delay, 350ms);
      // Runs the held job by hand, which shows that it closes the window exactly once.
      laterOnMain[0].job();
      EXPECT_EQ(window.closes, 1);
    } else {
      EXPECT_TRUE(laterOnMain.empty());
    }
  }
}

}  // namespace
}  // namespace veltrim
