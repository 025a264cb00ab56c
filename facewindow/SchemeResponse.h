#pragma once
// One answer of the "lrface" scheme, as the web view receives it.
#include <string>
#include <utility>
#include <vector>

namespace veltrim {

struct SchemeResponse {
  int status = 404;
  std::string mimeType = "text/plain";
  std::string body;

  /// Exactly "Content-Type", "Content-Length" (the body's bytes) and "Cache-Control" "no-cache": the
  /// web view keeps no copies of its own, the disk cache makes repeats cheap.
  std::vector<std::pair<std::string, std::string>> headers() const {
    return {{"Content-Type", mimeType}, {"Content-Length", std::to_string(body.size())}, {"Cache-Control", "no-cache"}};
  }

  static SchemeResponse notFound() { return {404, "text/plain", {}}; }
  static SchemeResponse badRequest() { return {400, "text/plain", {}}; }
  static SchemeResponse ok(std::string mimeType, std::string body) { return {200, std::move(mimeType), std::move(body)}; }
};

}  // namespace veltrim
