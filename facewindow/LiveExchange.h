#pragma once
// The window's side of the live exchange with the plug-in through small files in the exchange
// folder: it follows the Lightroom Classic selection and the batch of photos the plug-in hands
// over, asks for the current batch at once, and sends apply commands and waits for their
// acknowledgements. The polls and the waits all run on the window's serial rpc queue, so none of
// them overlaps another queued bridge method.
//
// The live files are written by the plug-in, but any process of the user can write them, and
// their text goes to the page as a script value: it is passed on only when those exact bytes are
// UTF-8 and decode strictly as the record (a JSON value and nothing after it). Any other version
// is ignored as if the file were absent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/FaceSearchPhotoInput.h"
#include "facewindow/BridgeParams.h"
#include "facewindow/LiveApplyCommand.h"
#include "facewindow/LiveSelectionState.h"
#include "facewindow/PageBridge.h"

namespace veltrim {

/// The time the exchange's waits go by; tests give a fake one so that a 35 s wait takes no time.
struct LiveClock {
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> now;
  std::function<void(Clock::duration)> sleep;

  static LiveClock system();
};

class LiveExchange {
 public:
  static constexpr std::chrono::milliseconds pollInterval{300};
  static constexpr std::chrono::milliseconds forceSyncWait{2500};
  static constexpr std::chrono::milliseconds lookInterval{120};  ///< force sync and the apply wait
  static constexpr std::chrono::seconds ackWait{35};
  static constexpr std::chrono::milliseconds closeDelay{350};

  static constexpr const char* selectionFile = "live_selection.json";
  static constexpr const char* batchFile = "live_batch.json";
  static constexpr const char* forceSyncFile = "force_sync.flag";
  static constexpr const char* applyTimeoutMessage =
      "Hết thời gian chờ Lightroom Classic áp dụng. Hãy kiểm tra xem Lightroom có đang mở hộp thoại chặn nào không.";

  struct Hooks {
    /// Hands a new batch's photos to the scheme handler, so that the page can load them.
    std::function<void(const std::vector<FaceSearchPhotoInput>&)> registerPhotos;
    /// Runs a job on the main thread after a delay (the window's close after an apply).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> onMainAfter;
  };

  /// `bridge` (its state and its window hooks) and `events` outlive the exchange. The events go
  /// to `events` as scripts carrying the live file's text unchanged.
  LiveExchange(std::filesystem::path ipcDir, PageBridge& bridge, ScriptSink& events, Hooks hooks,
               LiveClock clock = LiveClock::system());

  /// Fills the bridge's "getLiveLrSelection", "forceSyncLightroom" and "applyToLightroom".
  void installMethods();

  /// One poll of both live files, selection first; on the rpc queue.
  void pollLiveLightroomState();
  /// "applyToLightroom": numbers the command on the main thread, then writes it and waits for its
  /// acknowledgement on the rpc queue.
  void handleLiveApply(std::int64_t id, const BridgeParams& params);

  /// The command the page's parameters give, numbered `seq`.
  static LiveApplyCommand applyCommand(std::int64_t seq, const BridgeParams& params);
  static std::string applyFileName(std::int64_t seq);
  static std::string ackFileName(std::int64_t seq);

 private:
  void getLiveLrSelection(std::int64_t id);
  void forceSyncLightroom(std::int64_t id);
  void waitForAck(std::int64_t id, const LiveApplyCommand& command);
  /// The file's bytes, or none when it is missing or cannot be read.
  std::optional<std::string> readLiveFile(const char* name) const;
  LiveSelectionState selectionFromSession() const;

  const std::filesystem::path ipcDir_;
  PageBridge& bridge_;
  ScriptSink& events_;
  Hooks hooks_;
  LiveClock clock_;
  // Only touched on the rpc queue.
  std::int64_t lastSeenSelVersion_ = 0;
  std::int64_t lastSeenBatchVersion_ = 0;
};

}  // namespace veltrim
