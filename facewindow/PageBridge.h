#pragma once
// The page bridge without WebKit. The page posts a JSON request {"id", "method", "params"} to the
// script message handler "bridge"; the window's glue hands its text to `receive` on the main
// thread. Each well-formed request gets one reply, a script that calls the page's reply function;
// events call the page's event function. Scripts go to a ScriptSink (the web view, or a fake),
// which may be called from any thread and evaluates them on the main thread in order.
//
// Methods marked "main" in the table answer at once; "queue" methods read their parameters on the
// main thread and run one at a time in arrival order on the rpc executor (the window's serial
// queue). The live exchange and the long work (search, group library, export, update) are entries
// the window fills with setMethod; until then they answer that they are not available.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facesearch/InspectReferenceResponse.h"
#include "facesearch/SavedFaceProfile.h"
#include "facewindow/AllowedRoots.h"
#include "facewindow/BridgeParams.h"
#include "facewindow/FaceWindowState.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

class FaceEmbeddingCache;

/// Where the bridge's scripts go. Called from any thread; the window evaluates each script in the
/// page on the main thread, in call order, and drops it when the page is gone.
class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  virtual void evaluate(std::string script) = 0;
};

/// What the bridge asks of the window. Called on the main thread.
class WindowHooks {
 public:
  struct Chooser {
    std::string title;
    bool chooseFolders = false;  ///< folders only; otherwise files only
    bool multiple = false;
    bool canCreateFolders = false;
  };
  /// Chosen paths in the chooser's order, or none when the user cancelled.
  using ChooserDone = std::function<void(std::optional<std::vector<std::string>>)>;

  virtual ~WindowHooks() = default;
  /// Shows a chooser attached to the window and answers later, on the main thread.
  virtual void choose(const Chooser& chooser, ChooserDone done) = 0;
  /// Opens a folder with the desktop's default handler.
  virtual void openFolder(const std::string& path) = 0;
  /// Closes the window through its one shutdown.
  virtual void closeWindow() = 0;
};

/// The texts of the page's confirm and prompt panels (the window shows them).
struct PagePanelTexts {
  static constexpr const char* confirmTitle = "Xác nhận";
  static constexpr const char* confirmAccept = "Đồng ý";
  static constexpr const char* promptAccept = "Lưu";
  static constexpr const char* cancel = "Huỷ";
  static constexpr int promptFieldWidth = 280;
  static constexpr int promptFieldHeight = 24;
};

/// One sample of a profile to save: a finished JPEG crop and its embedding.
struct PageProfileSample {
  std::string cropJPEGData;
  std::vector<float> embedding;
};

/// The saved profiles. Errors are thrown as std::exception whose text is the page's message.
class ProfileOperations {
 public:
  virtual ~ProfileOperations() = default;
  virtual std::vector<SavedFaceProfile> listProfiles() = 0;
  virtual SavedFaceProfile saveProfile(const std::string& name, std::vector<PageProfileSample> samples) = 0;
  virtual SavedFaceProfile renameProfile(const std::string& id, const std::string& newName) = 0;
  virtual void deleteProfile(const std::string& id) = 0;
};

/// The reference inspection of picked photos; per-photo problems are inside the response.
class ReferenceInspection {
 public:
  virtual ~ReferenceInspection() = default;
  virtual InspectReferenceResponse inspect(const std::vector<std::string>& paths,
                                           const std::filesystem::path& thumbDir) = 0;
};

/// The services the bridge calls; a missing one makes its methods answer "not available".
struct PageBridgeServices {
  FaceEmbeddingCache* cache = nullptr;
  ProfileOperations* profiles = nullptr;
  ReferenceInspection* references = nullptr;
  /// The folders profile crops may be read from (the scheme handler's "file" roots).
  std::vector<std::filesystem::path> allowedFileRoots;
};

class PageBridge {
 public:
  using Job = std::function<void()>;
  using Executor = std::function<void(Job)>;
  /// A method: reads its parameters (on the main thread) and replies, at once or from `runQueued`.
  using Method = std::function<void(PageBridge& bridge, std::int64_t id, const BridgeParams& params)>;

  /// The page's functions (they are the page's; only their arguments are fixed here).
  static constexpr const char* replyFunction = "__veltrimReply";
  static constexpr const char* eventFunction = "__veltrimEvent";
  static constexpr const char* handlerName = "bridge";
  static constexpr double samePersonMin = 0.3;
  static constexpr std::size_t maxCropBytes = 16u << 20;
  static constexpr const char* pickRefFilesTitle = "Chọn 1–3 ảnh mẫu rõ mặt";
  static constexpr const char* pickGroupFolderTitle = "Chọn thư mục ảnh mẫu nhóm / đội bóng";

  /// All references must outlive the bridge. `rpcQueue` runs jobs one at a time in order.
  PageBridge(FaceWindowState& state, PageBridgeServices services, WindowHooks& window, ScriptSink& sink,
             Executor rpcQueue);

  /// The entry point: one posted message body as JSON text. A body that is not an object with an
  /// integer "id" and a string "method" gets no reply.
  void receive(std::string_view body);

  /// The names of the table, in order.
  static const std::vector<std::string>& methodNames();
  /// Replaces the method of a name of the table (or adds one); the window fills the live exchange
  /// and the long work this way.
  void setMethod(const std::string& name, Method method);

  // Replies and events; callable from any thread.
  template <class Record>
  void replyEncodable(std::int64_t id, const Record& record) {
    std::string encoded;
    try {
      encoded = json::encodeCompact(json::toJson(record));
    } catch (const std::exception& e) {
      replyError(id, e.what());
      return;
    }
    sendReply(id, true, encoded);
  }
  void replyJSONObject(std::int64_t id, const json::Json& object);
  void replyError(std::int64_t id, const std::string& message);
  /// Dropped when the value cannot be written.
  void emitEvent(const std::string& name, const json::Json& value);
  /// Runs `job` on the rpc queue after the jobs queued before it.
  void runQueued(Job job) { rpcQueue_(std::move(job)); }

  FaceWindowState& state() { return state_; }
  const PageBridgeServices& services() const { return services_; }
  WindowHooks& window() { return window_; }

  /// The reply script, for the tests and the window's own use.
  static std::string replyScript(std::int64_t id, bool success, const std::string& jsonValue);
  static std::string eventScript(const std::string& name, const std::string& jsonValue);
  /// Whether a picked file is a photo the reference inspection reads (by its extension, any case).
  static bool isSupportedImage(const std::string& path);

 private:
  void sendReply(std::int64_t id, bool success, const std::string& jsonValue);
  void defineMethods();
  /// The samples of "saveProfile" that can be used, in order.
  std::vector<PageProfileSample> readProfileSamples(const std::vector<json::Json>& samples) const;

  FaceWindowState& state_;
  PageBridgeServices services_;
  WindowHooks& window_;
  ScriptSink& sink_;
  Executor rpcQueue_;
  std::map<std::string, Method> methods_;
};

}  // namespace veltrim
