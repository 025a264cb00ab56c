#pragma once
// The window's side of the bridge for the tests: a sink that keeps every script, and window hooks
// that answer choosers with a set choice and count what was asked of them.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "facewindow/PageBridge.h"

namespace veltrim::testing {

class FakeSink : public ScriptSink {
 public:
  void evaluate(std::string script) override {
    std::lock_guard guard(lock);
    scripts.push_back(std::move(script));
  }
  /// A copy, for tests whose scripts come from other threads.
  std::vector<std::string> taken() {
    std::lock_guard guard(lock);
    return scripts;
  }
  std::mutex lock;
  std::vector<std::string> scripts;  // guarded by lock
};

class FakeWindow : public WindowHooks {
 public:
  void choose(const Chooser& chooser, ChooserDone done) override {
    choosers.push_back(chooser);
    done(nextChoice);
  }
  void openFolder(const std::string& path) override { opened.push_back(path); }
  void closeWindow() override { ++closes; }

  std::optional<std::vector<std::string>> nextChoice;  ///< none: the user cancels
  std::vector<Chooser> choosers;
  std::vector<std::string> opened;
  int closes = 0;
};

}  // namespace veltrim::testing
