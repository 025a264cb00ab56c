/*
 * Runs the face-search window from start to exit: it reads the session, prepares the folders,
 * builds one application object and gives the thread to the web main loop. Page messages go from
 * the window to the bridge, whose jobs run on a queue shared with the live polling, and scripts
 * travel back through a sink that holds the window pointer. Requests under the page's own scheme
 * go to a separate handler. Closing waits for held work, then stops the polling, detaches the
 * sink, removes the temporary folder, writes the closed flag and ends the loop.
 */
#include "facewindow/FaceSearchWindowApp.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "facesearch/FaceEmbeddingCache.h"
#include "facewindow/BridgeServiceAdapters.h"
#include "facewindow/FaceWindowState.h"
#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/LiveExchange.h"
#include "facewindow/LongWorkMethods.h"
#include "facewindow/PageBridge.h"
#include "facewindow/TempRefFolder.h"
#include "facewindow/ShutdownHold.h"
#include "facewindow/UIDirectory.h"
#include "facewindow/WorkPool.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PrivateTemp.h"
#include "platform/json/JsonCodec.h"
#include "platform/web/MainLoop.h"
#include "platform/web/WebWindow.h"

namespace veltrim::FaceSearchWindowApp {

namespace {

// The limit given to the session read: 256 << 20 is 268435456 bytes, or 256 MiB.
constexpr std::size_t maxSessionBytes = 256u << 20;
constexpr const char* closedFlagName = "window_closed.flag";
// The part before "://" must match the scheme registered in launch(), or the page's requests would
// not reach the scheme handler.
constexpr const char* pageURL = "lrface://ui/index.html";

web::WindowLook windowLook() {
  web::WindowLook look;
  look.title = "Lọc Khuôn Mặt AI — Lightroom Classic";
  look.width = 1360;
  look.height = 860;
  look.minWidth = 1020;
  look.minHeight = 640;
  look.red = 0.067;
  look.green = 0.071;
  look.blue = 0.082;
  look.darkTheme = true;
  return look;
}

// The bridge's scripts go to the window's view once it exists; none are made before.
class ViewSink final : public ScriptSink {
 public:
  // The pointer is loaded once, so the test and the call use the same value even if shutdown()
  // clears it in between. Without a window the script is dropped.
  void evaluate(std::string script) override {
    if (web::WebWindow* target = window.load()) target->evaluate(std::move(script));
  }
  // Atomic because launch() and shutdown() change it while bridge jobs on the queue may be reading
  // it.
  std::atomic<web::WebWindow*> window{nullptr};
};

// The application: the window, its page, the bridge and the one shutdown every way out takes.
// Made once and kept to the end of the process, as queued bridge work may still refer to it.
class WindowApplication final : public WindowHooks {
 public:
  // Members are initialised in the order they are declared, not the order written here. The store
  // must therefore stay declared before the adapter that refers to it, and tempRefDir_ before
  // state_, which reads the member because the parameter has been moved from.
  WindowApplication(FaceWindowSessionInput session, std::filesystem::path ipcDir, std::filesystem::path uiDir,
                    std::optional<std::filesystem::path> tempRefDir, const FacePhotoReader& facePhotos)
      : profiles_(profileStore_),
        references_(facePhotos),
        groups_(facePhotos),
        search_(facePhotos),
        ipcDir_(std::move(ipcDir)),
        uiDir_(std::move(uiDir)),
        tempRefDir_(std::move(tempRefDir)),
        state_(std::move(session), tempRefDir_.value_or(std::filesystem::path())) {}

  // The order follows the dependencies: the scheme handler supplies the allowed folders, the
  // bridge needs those, the live exchange and the long work add their methods to the bridge, and
  // the window's handlers use them all. The page is loaded only after that.
  void launch() {
    const std::vector<FaceSearchPhotoInput> photos = state_.session().photos;
    scheme_ = LRFaceSchemeHandler::create(uiDir_, photos, state_.tempRefDir(),
                                          {[](LRFaceSchemeHandler::Job job) { web::postToMain(std::move(job)); }, {}});
    PageBridgeServices services;
    services.cache = &cache_;
    services.profiles = &profiles_;
    services.references = &references_;
    // Taken from the scheme handler, so the bridge and the handler work from one list of folders.
    services.allowedFileRoots = scheme_->folders().allowedFileRoots;
    bridge_ = std::make_unique<PageBridge>(state_, std::move(services), *this, sink_,
                                           [this](PageBridge::Job job) { rpcQueue_.post(std::move(job)); });
    LiveExchange::Hooks liveHooks;
    // The hook holds its own share of the scheme handler. Photos that arrive during the session
    // are registered through it, as the first ones were at creation.
    liveHooks.registerPhotos = [scheme = scheme_](const std::vector<FaceSearchPhotoInput>& batch) {
      scheme->registerPhotos(batch);
    };
    liveHooks.onMainAfter = [](std::chrono::milliseconds delay, std::function<void()> job) {
      web::postToMainAfter(delay, std::move(job));
    };
    live_ = std::make_unique<LiveExchange>(ipcDir_, *bridge_, sink_, std::move(liveHooks));
    live_->installMethods();
    // The services are passed as pointers to members, which stay valid because the application
    // object is never destroyed.
    installLongWorkMethods(*bridge_, {&groups_, &search_, &exporter_, &updater_}, scheme_, hold_,
                           [](ShutdownHold::Task task) { web::postToMain(std::move(task)); });

    web::WindowHandlers handlers;
    handlers.scheme = "lrface";
    handlers.onSchemeRequest = [this](const std::string& url, web::SchemeResponder respond) {
      // Each request takes the next number as its task id, starting at 1. The responder is copied
      // into the callback because the answer may come after this handler has returned.
      scheme_->start(nextTask_++, url, [respond](const SchemeResponse& answer) {
        respond(web::SchemeAnswer{answer.status, answer.mimeType, answer.headers(), answer.body});
      });
    };
    handlers.messageHandler = PageBridge::handlerName;
    handlers.onMessage = [this](const std::string& body) { bridge_->receive(body); };
    // An install or a file copy still running ends first; then the one shutdown.
    handlers.onClose = [this] { hold_.closeWhenIdle([this] { shutdown(); }); };
    window_ = web::WebWindow::create(windowLook(), menus(), std::move(handlers));
    // The two dialog handlers are set after creation because they call back into window_, and
    // before the load so that the page's first scripts already have them.
    window_->onConfirm([this](const std::string& message, std::function<void(bool)> answer) {
      window_->askConfirm(PagePanelTexts::confirmTitle, message, PagePanelTexts::confirmAccept,
                          PagePanelTexts::cancel, std::move(answer));
    });
    window_->onPrompt([this](const std::string& message, const std::string& defaultText,
                             std::function<void(std::optional<std::string>)> answer) {
      window_->askText(message, defaultText, PagePanelTexts::promptAccept, PagePanelTexts::cancel, std::move(answer));
    });
    // Attached before the load, so the first answers to the page have a view to go to.
    sink_.window = window_.get();
    window_->load(pageURL);
    window_->present();
    // Started last, once everything a poll touches exists. Each tick only posts to the bridge's
    // queue, so polls take their turn with the bridge's jobs instead of running on the timer.
    liveWatchTimer_.start(
        LiveExchange::pollInterval, [this](RepeatingTimer::Job job) { rpcQueue_.post(std::move(job)); },
        [this] { live_->pollLiveLightroomState(); });
  }

  // Brings both dialogs to one form of answer: a folder becomes a list of one path, and a
  // dismissed folder dialog or an empty file list becomes none. Callers can then treat none as a
  // cancel.
  void choose(const Chooser& chooser, ChooserDone done) override {
    if (chooser.chooseFolders) {
      window_->chooseFolder(chooser.title, [done = std::move(done)](std::optional<std::string> folder) {
        if (folder)
          done(std::vector<std::string>{*folder});
        else
          done(std::nullopt);
      });
    } else {
      window_->chooseFiles(chooser.title, [done = std::move(done)](std::vector<std::string> files) {
        if (files.empty())
          done(std::nullopt);
        else
          done(std::move(files));
      });
    }
  }

  void openFolder(const std::string& path) override { web::openWithDefaultHandler(path); }

  // Takes the same way out as the menu, through onClose and the hold, rather than calling
  // shutdown() directly.
  void closeWindow() override { window_->close(); }

 private:
  // The actions capture this and read window_ when chosen. They cannot capture the window itself,
  // because this runs while the arguments for its creation are being built.
  std::vector<web::Menu> menus() {
    // Quitting closes the window too, so that it also leaves the closed flag and no folder.
    web::Menu app{"Veltrim",
                  {{"Đóng Cửa Sổ", 'w', [this] { window_->close(); }}, {"Thoát", 'q', [this] { window_->close(); }}}};
    web::Menu edit{"Edit",
                   {{"Cut", 'x', [this] { window_->edit(web::EditCommand::cut); }},
                    {"Copy", 'c', [this] { window_->edit(web::EditCommand::copy); }},
                    {"Paste", 'v', [this] { window_->edit(web::EditCommand::paste); }},
                    {"Select All", 'a', [this] { window_->edit(web::EditCommand::selectAll); }}}};
    return {std::move(app), std::move(edit)};
  }

  // Runs once the hold is idle. The timer stops first so that no new poll is queued, and the sink
  // is cleared next so that jobs still in the queue no longer send scripts to the window.
  void shutdown() {
    liveWatchTimer_.cancel();
    sink_.window = nullptr;
    if (tempRefDir_) {
      std::error_code ignored;  // a folder that cannot be removed is left behind
      std::filesystem::remove_all(*tempRefDir_, ignored);
    }
    try {
      // Written after the folder removal, so whoever sees the flag knows the cleanup has already
      // been tried.
      fs::writeFileAtomically((ipcDir_ / closedFlagName).string(), "closed");
    } catch (const std::exception&) {
      // The plug-in then learns of the closing from the process's end alone.
    }
    web::quit();
  }

  FaceProfileStore profileStore_;  // the default root folder
  StoreProfileOperations profiles_;
  PipelineReferenceInspection references_;
  StoreGroupLibraryLoading groups_;
  PipelineFaceSearching search_;
  BatchFolderExporting exporter_;
  ReleasePluginUpdating updater_;
  ShutdownHold hold_{[](ShutdownHold::Task task) { web::postToMain(std::move(task)); }};
  const std::filesystem::path ipcDir_;
  const std::filesystem::path uiDir_;
  const std::optional<std::filesystem::path> tempRefDir_;
  FaceWindowState state_;
  FaceEmbeddingCache cache_;
  ViewSink sink_;
  std::shared_ptr<LRFaceSchemeHandler> scheme_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<web::WebWindow> window_;
  LRFaceSchemeHandler::TaskId nextTask_ = 1;
  SerialQueue rpcQueue_;
  std::unique_ptr<LiveExchange> live_;
  RepeatingTimer liveWatchTimer_;
};

// On Linux this link names the running program's file. A failed read gives an empty path, which
// leaves the UI lookup with the current directory.
std::filesystem::path executablePath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe;
}

}  // namespace

std::int32_t run(const std::string& sessionPath, const std::string& ipcDirPath, const FacePhotoReader& facePhotos) {
  FaceWindowSessionInput session;
  std::filesystem::path ipcDir;
  std::filesystem::path uiDir;
  // The steps without which no window can open. A failure here returns before the temporary folder
  // or the application object is made, so neither needs undoing.
  try {
    session = json::decode<FaceWindowSessionInput>(fs::readWholeFile(sessionPath, maxSessionBytes));
    ipcDir = std::filesystem::path(ipcDirPath);
    std::filesystem::create_directories(ipcDir);
    uiDir = resolveUIDirectory(executablePath(), std::filesystem::current_path());
    std::string displayError;
    // The display reports failure through a text; throwing it sends it down the same error path as
    // the steps above.
    if (!web::initialize(displayError)) throw std::runtime_error(displayError);
  } catch (const std::exception& e) {
    std::cerr << "FaceSearchWindowApp error: " << e.what() << "\n";
    return 1;
  }
  // Without the folder the window still works; only picked reference photos have nowhere to go.
  std::optional<std::filesystem::path> tempRefDir;
  std::string folderError;
  try {
    tempRefDir = makeTempRefFolder(fs::privateTemporaryBase(), ::getpid(), folderError);
  } catch (const std::exception&) {
    // No private base at all: the same as a folder that cannot be made.
  }

  auto* app = new WindowApplication(std::move(session), ipcDir, uiDir, tempRefDir, facePhotos);  // lives to the end
  app->launch();
  // launch() returns once the window is shown; this call then blocks until shutdown() calls
  // web::quit().
  web::run();
  return 0;
}

}  // namespace veltrim::FaceSearchWindowApp
