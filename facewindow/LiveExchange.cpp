#include "facewindow/LiveExchange.h"

#include <exception>
#include <thread>
#include <utility>

#include "facewindow/LiveApplyAck.h"
#include "facewindow/LiveBatchState.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

namespace {

// Far above any real selection or batch; a bound only so that a runaway file is not read whole.
constexpr std::size_t maxLiveFileBytes = 256u << 20;
constexpr std::size_t maxAckBytes = 1u << 20;

// The record the bytes hold, when they are exactly one JSON document of that record. The codec's
// parser refuses text after the value and bytes that are not UTF-8, so text that passes is also
// a valid script value for the page.
template <class Record>
std::optional<Record> strictRecord(const std::string& bytes) {
  try {
    return json::decode<Record>(bytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;  // not the record (yet): treated as no file
  }
}

}  // namespace

LiveClock LiveClock::system() {
  return {[] { return Clock::now(); }, [](Clock::duration pause) { std::this_thread::sleep_for(pause); }};
}

LiveExchange::LiveExchange(std::filesystem::path ipcDir, PageBridge& bridge, ScriptSink& events, Hooks hooks,
                           LiveClock clock)
    : ipcDir_(std::move(ipcDir)),
      bridge_(bridge),
      events_(events),
      hooks_(std::move(hooks)),
      clock_(std::move(clock)) {}

std::string LiveExchange::applyFileName(std::int64_t seq) { return "apply_" + std::to_string(seq) + ".json"; }
std::string LiveExchange::ackFileName(std::int64_t seq) { return "ack_" + std::to_string(seq) + ".json"; }

void LiveExchange::installMethods() {
  bridge_.setMethod("getLiveLrSelection", [this](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    bridge.runQueued([this, id] { getLiveLrSelection(id); });
  });
  bridge_.setMethod("forceSyncLightroom", [this](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    bridge.runQueued([this, id] { forceSyncLightroom(id); });
  });
  bridge_.setMethod("applyToLightroom",
                    [this](PageBridge&, std::int64_t id, const BridgeParams& params) { handleLiveApply(id, params); });
}

std::optional<std::string> LiveExchange::readLiveFile(const char* name) const {
  try {
    return fs::readWholeFile((ipcDir_ / name).string(), maxLiveFileBytes);
  } catch (const std::exception&) {
    return std::nullopt;  // missing or unreadable: nothing new this time
  }
}

void LiveExchange::pollLiveLightroomState() {
  if (const std::optional<std::string> text = readLiveFile(selectionFile)) {
    if (const auto selection = strictRecord<LiveSelectionState>(*text);
        selection && selection->version > lastSeenSelVersion_) {
      lastSeenSelVersion_ = selection->version;
      events_.evaluate(PageBridge::eventScript("lrSelectionChanged", *text));
    }
  }
  const std::optional<std::string> text = readLiveFile(batchFile);
  if (!text) return;
  std::optional<LiveBatchState> batch = strictRecord<LiveBatchState>(*text);
  if (!batch || batch->version <= lastSeenBatchVersion_) return;
  lastSeenBatchVersion_ = batch->version;
  bridge_.state().replaceBatch({batch->photos, batch->sourceName});
  // The page reloads the photos when it hears of the batch, so the scheme handler must know them first.
  if (hooks_.registerPhotos) hooks_.registerPhotos(batch->photos);
  events_.evaluate(PageBridge::eventScript("lrBatchChanged", *text));
}

LiveSelectionState LiveExchange::selectionFromSession() const {
  const FaceWindowSessionInput& session = bridge_.state().session();
  LiveSelectionState state;
  state.version = 0;
  state.activePhotoId = session.activePhotoId;
  state.activePhotoPath = session.activePhotoPath;
  state.activePhotoName = session.activePhotoName;
  if (session.selectedRefPaths) {
    state.selectedRefPaths = *session.selectedRefPaths;
  } else if (session.activePhotoPath) {
    state.selectedRefPaths = {*session.activePhotoPath};
  }
  state.selectedCount = static_cast<std::int64_t>(state.selectedRefPaths.size());
  return state;
}

void LiveExchange::getLiveLrSelection(std::int64_t id) {
  std::optional<LiveSelectionState> selection;
  if (const std::optional<std::string> text = readLiveFile(selectionFile))
    selection = strictRecord<LiveSelectionState>(*text);
  bridge_.replyEncodable(id, selection ? *selection : selectionFromSession());
}

void LiveExchange::forceSyncLightroom(std::int64_t id) {
  const std::int64_t before = lastSeenBatchVersion_;
  try {
    fs::writeFileAtomically((ipcDir_ / forceSyncFile).string(), "1");
  } catch (const std::exception&) {
    // The plug-in may still send a batch on its own; the wait below is the same.
  }
  const auto deadline = clock_.now() + forceSyncWait;
  while (clock_.now() < deadline) {
    pollLiveLightroomState();
    if (lastSeenBatchVersion_ > before) break;
    clock_.sleep(lookInterval);
  }
  const FaceWindowState::Batch batch = bridge_.state().batch();
  bridge_.replyJSONObject(
      id,
      {{"ok", true}, {"sourceName", batch.sourceName}, {"photoCount", static_cast<std::int64_t>(batch.photos.size())}});
}

LiveApplyCommand LiveExchange::applyCommand(std::int64_t seq, const BridgeParams& params) {
  LiveApplyCommand command;
  command.seq = seq;
  command.closeWindow = params.boolean("closeWindow", false);
  for (const json::Json& group : params.objectList("applyGroups").value_or(std::vector<json::Json>{})) {
    const auto name = group.find("personName");
    if (name == group.end() || !name->is_string()) continue;  // a group names its person or is left out
    LiveApplyPersonGroup entry;
    entry.personName = name->get<std::string>();
    if (const auto sure = group.find("surePhotoIds"); sure != group.end())
      entry.surePhotoIds = BridgeParams::texts(*sure).value_or(std::vector<std::string>{});
    if (const auto mid = group.find("midPhotoIds"); mid != group.end())
      entry.midPhotoIds = BridgeParams::texts(*mid).value_or(std::vector<std::string>{});
    command.applyGroups.push_back(std::move(entry));
  }
  command.colorLabelSure = params.text("colorLabelSure", "purple");
  command.pickSure = params.text("pickSure", "pick");
  command.ratingSure = params.integer("ratingSure", -1);
  command.colorLabelMid = params.text("colorLabelMid", "yellow");
  command.pickMid = params.text("pickMid", "unchanged");
  command.ratingMid = params.integer("ratingMid", -1);
  command.createCollections = params.boolean("createCollections", true);
  command.collectionSetName = params.text("collectionSetName", FaceWindowSessionInput::defaultCollectionSet);
  command.unclassifiedPhotoIds = params.textList("unclassifiedPhotoIds").value_or(std::vector<std::string>{});
  command.includeUnclassifiedCollection = params.boolean("includeUnclassifiedCollection", false);
  return command;
}

void LiveExchange::handleLiveApply(std::int64_t id, const BridgeParams& params) {
  FaceWindowState& state = bridge_.state();
  state.applySeq += 1;  // on the main thread, so two commands never share a number
  LiveApplyCommand command = applyCommand(state.applySeq, params);
  bridge_.runQueued([this, id, command = std::move(command)] { waitForAck(id, command); });
}

void LiveExchange::waitForAck(std::int64_t id, const LiveApplyCommand& command) {
  try {
    fs::writeFileAtomically((ipcDir_ / applyFileName(command.seq)).string(),
                            json::encodeCompact(json::toJson(command)));
  } catch (const std::exception& e) {
    bridge_.replyError(id, e.what());
    return;
  }
  // The answer is paired by its file name alone: an ack of that number already in the folder
  // (left by an earlier window process) is taken as this command's.
  const std::string ackPath = (ipcDir_ / ackFileName(command.seq)).string();
  const auto deadline = clock_.now() + ackWait;
  while (clock_.now() < deadline) {
    std::optional<LiveApplyAck> ack;
    try {
      ack = strictRecord<LiveApplyAck>(fs::readWholeFile(ackPath, maxAckBytes));
    } catch (const std::exception&) {
      // not written yet, or unreadable for now: looked at again below
    }
    if (ack) {
      bridge_.replyEncodable(id, *ack);
      if (command.closeWindow && ack->ok && hooks_.onMainAfter) {
        WindowHooks& window = bridge_.window();
        hooks_.onMainAfter(closeDelay, [&window] { window.closeWindow(); });
      }
      return;
    }
    clock_.sleep(lookInterval);
  }
  bridge_.replyError(id, applyTimeoutMessage);
}

}  // namespace veltrim
