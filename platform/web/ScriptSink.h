#pragma once
// Where the page's replies and events go: the web view in the window, a recording fake in tests.
#include <string>

namespace veltrim::web {

class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  /// Hands `script` to the page; callable from any thread. The scripts run on the main thread in
  /// the order they were handed over; their results are not awaited. A sink whose page is gone
  /// drops them.
  virtual void evaluate(std::string script) = 0;
};

}  // namespace veltrim::web
