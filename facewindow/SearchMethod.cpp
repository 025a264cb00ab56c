#include "facewindow/SearchMethod.h"

#include <chrono>
#include <mutex>

#include "facesearch/FaceSearchPipeline.h"

namespace veltrim {

namespace {

// Lets a progress step through when the last one passed at least `interval` ago, or when it is
// the last step; the pipeline calls it from several workers at once.
class ProgressThrottler {
 public:
  explicit ProgressThrottler(std::chrono::milliseconds interval) : interval_(interval) {}
  bool shouldEmit(std::int64_t done, std::int64_t total) {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    if (done < total && started_ && now - last_ < interval_) return false;
    started_ = true;
    last_ = now;
    return true;
  }

 private:
  std::mutex lock_;
  const std::chrono::milliseconds interval_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::vector<FaceSearchPersonTarget> readTargets(const BridgeParams& params) {
  std::vector<FaceSearchPersonTarget> targets;
  for (const json::Json& object : params.objectList("targets").value_or(std::vector<json::Json>{})) {
    const auto id = object.find("id");
    const auto name = object.find("name");
    const std::optional<std::vector<std::vector<float>>> embeddings =
        object.contains("embeddings") ? BridgeParams(object).numberLists("embeddings") : std::nullopt;
    if (id == object.end() || !id->is_string() || name == object.end() || !name->is_string() || !embeddings)
      continue;  // a target without its id, name or embeddings is left out
    FaceSearchPersonTarget person;
    person.id = id->get<std::string>();
    person.name = name->get<std::string>();
    person.embeddings = *embeddings;
    if (const auto split = object.find("splitEmbeddings"); split != object.end() && split->is_boolean())
      person.splitEmbeddings = split->get<bool>();
    targets.push_back(std::move(person));
  }
  return targets;
}

}  // namespace

PageBridge::Method searchMethod(const FacePhotoReader& photos, std::shared_ptr<LRFaceSchemeHandler> scheme) {
  return [&photos, scheme](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    FaceSearchRequest request;
    request.config.mode = params.text("mode", "individual");
    request.config.similarityThreshold = params.number("similarityThreshold", 0.4);
    request.config.maybeMarginBelow = 0.2;
    request.config.groupMarginMin = 0.06;
    request.config.groupStrongAnchor = 0.48;
    request.config.minFacePixels = 30;
    request.config.sharpnessMin = 85;
    request.config.edgeMargin = 0.1;
    request.config.useCache = true;
    request.config.maxPixelSize = 2048;
    request.targets = readTargets(params);
    // A new search withdraws a cancel made for the one before it.
    bridge.state().scanCancelFlag = false;
    bridge.runQueued([&bridge, &photos, scheme, id, request = std::move(request)]() mutable {
      request.photos = bridge.state().batch().photos;
      auto throttler = std::make_shared<ProgressThrottler>(std::chrono::milliseconds(80));
      const FaceSearchResponse response = FaceSearchPipeline::search(
          request, photos, std::nullopt, [&bridge] { return bridge.state().scanCancelFlag.load(); },
          [&bridge, throttler](std::int64_t done, std::int64_t total, const std::string& fileName) {
            if (throttler->shouldEmit(done, total))
              bridge.emitEvent("scanProgress", {{"done", done}, {"total", total}, {"fileName", fileName}});
          });
      scheme->updateFaceBoxes(response.matches);
      bridge.replyEncodable(id, response);
    });
  };
}

}  // namespace veltrim
