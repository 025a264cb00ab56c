// What the page sends: a bridge message body, and an lrface URL routed to the page's files. The
// first byte chooses; a reply must be one script naming the request's id, and a URL must get
// exactly one answer whose failures have empty bodies.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/PageBridge.h"
#include "facewindow/SchemeUrl.h"

namespace {

using namespace veltrim;

class Sink : public ScriptSink {
 public:
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  std::vector<std::string> scripts;
};

class NoWindow : public WindowHooks {
 public:
  void choose(const Chooser&, ChooserDone done) override { done(std::nullopt); }
  void openFolder(const std::string&) override {}
  void closeWindow() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    static FaceWindowState state(FaceWindowSessionInput{}, "/nonexistent/refs");
    Sink sink;
    NoWindow window;
    PageBridge bridge(state, {}, window, sink, [](PageBridge::Job job) { job(); });
    bridge.receive(input);
    if (sink.scripts.size() > 1) std::abort();
    if (sink.scripts.size() == 1 && sink.scripts[0].rfind(PageBridge::replyFunction, 0) != 0) std::abort();
    return 0;
  }
  // Only the page and file routes: they read from disk. No folder of the system is served.
  static const std::shared_ptr<LRFaceSchemeHandler> handler = LRFaceSchemeHandler::create(
      SchemeFolders{"/nonexistent/FaceWindowUI", "/nonexistent/thumbs", {"/nonexistent/refs"}}, {},
      {[](LRFaceSchemeHandler::Job job) { job(); }, [](LRFaceSchemeHandler::Job job) { job(); }});
  if (const std::optional<SchemeUrl> url = SchemeUrl::parse(input)) {
    (void)url->segments();
    (void)url->queryItems();
  }
  int answers = 0;
  handler->start(1, input, [&](const SchemeResponse& response) {
    ++answers;
    if (response.status != 200 && !response.body.empty()) std::abort();
  });
  if (answers != 1) std::abort();
  return 0;
}
