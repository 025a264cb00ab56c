#pragma once
// One top-level window whose whole content is a web view, with a menu bar, a custom URL scheme,
// a script message handler, the page's confirm and prompt panels and file choosers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/ScriptSink.h"

namespace veltrim::web {

struct WindowLook {
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  /// Shown until the page paints: the web view draws no background of its own.
  double red = 0, green = 0, blue = 0;
  bool darkTheme = false;
};

enum class EditCommand { cut, copy, paste, selectAll };

struct MenuItem {
  std::string label;
  /// Pressed with Control; 0 for none.
  char key = 0;
  std::function<void()> action;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

/// One answer of the custom scheme. The headers are sent as given, besides the status and body.
struct SchemeAnswer {
  int status = 404;
  std::string mime = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one scheme request; callable once, from any thread (delivered on the main thread).
using SchemeResponder = std::function<void(SchemeAnswer)>;

struct WindowHandlers {
  /// The custom scheme's name (registered as secure before the first load) and its handler,
  /// called on the main thread with the request's full URL.
  std::string scheme;
  std::function<void(const std::string& url, SchemeResponder)> onSchemeRequest;
  /// The script message handler's name and what to do with each message's body, as JSON text
  /// (called on the main thread; a body that is no JSON value arrives as "null").
  std::string messageHandler;
  std::function<void(const std::string& bodyJson)> onMessage;
  /// Every way the window goes away: the window manager's close, and close() below. Runs once.
  std::function<void()> onClose;
};

class WebWindow : public ScriptSink {
 public:
  /// Builds the window, its view and its menus, hidden. Main thread only, after initialize().
  static std::unique_ptr<WebWindow> create(const WindowLook& look, std::vector<Menu> menus,
                                           WindowHandlers handlers);
  ~WebWindow() override = default;

  /// Loads `url` into the view.
  virtual void load(const std::string& url) = 0;
  /// Centres the window, shows it and gives it the keyboard.
  virtual void present() = 0;
  /// Closes the window through the same path as the window manager's close button.
  virtual void close() = 0;
  virtual void edit(EditCommand command) = 0;

  /// An open dialog for files, several at once; `done` gets the chosen paths in the dialog's
  /// order, or nothing when cancelled. Asynchronous; `done` runs on the main thread.
  virtual void chooseFiles(const std::string& title, std::function<void(std::vector<std::string>)> done) = 0;
  /// An open dialog for one folder; `done` gets its path, or nothing when cancelled.
  virtual void chooseFolder(const std::string& title, std::function<void(std::optional<std::string>)> done) = 0;
  /// Where the page's confirm() and prompt() go. `answer` runs once, on the main thread.
  virtual void onConfirm(std::function<void(const std::string& message, std::function<void(bool)> answer)>) = 0;
  virtual void onPrompt(std::function<void(const std::string& message, const std::string& defaultText,
                                           std::function<void(std::optional<std::string>)> answer)>) = 0;
  /// Modal confirm and prompt dialogs of the window, for those handlers.
  virtual void askConfirm(const std::string& heading, const std::string& message, const std::string& accept,
                          const std::string& reject, std::function<void(bool)> answer) = 0;
  virtual void askText(const std::string& message, const std::string& defaultText, const std::string& accept,
                       const std::string& reject, std::function<void(std::optional<std::string>)> answer) = 0;
};

}  // namespace veltrim::web
