/*
 * Turns a page request into a queued face search. The call itself builds the request from the
 * parameters and clears the cancel flag. The queued job adds the photos, runs the search with a
 * cancel check and throttled progress events, then replies with an error, "cancelled" or the
 * response. `search` and the bridge are captured by reference, so both must outlive the job.
 */
#include "facewindow/SearchMethod.h"

#include <exception>
#include <utility>

namespace veltrim {

namespace {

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

PageBridge::Method searchMethod(FaceSearching& search, std::shared_ptr<LRFaceSchemeHandler> scheme,
                                StepThrottler::Clock clock) {
  return [&search, scheme, clock](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    FaceSearchRequest request;
    // The page chooses only the mode and the similarity threshold; the other config values set
    // here are fixed.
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
    // The flag was cleared before queueing, not in the job, so a cancel set while the job still
    // waits is kept.
    bridge.runQueued([&bridge, &search, scheme, clock, id, request = std::move(request)]() mutable {
      // Read when the job starts, so the search gets the batch as it is then, not as it was at the
      // call.
      request.photos = bridge.state().batch().photos;
      // One throttler per run, since it drops further steps once its done step has passed.
      ProgressThrottler throttler(clock);
      FaceSearchResponse response;
      try {
        response = search.search(
            request, [&bridge] { return bridge.state().scanCancelFlag.load(); },
            [&bridge, &throttler](std::int64_t done, std::int64_t total, const std::string& fileName) {
              throttler.emitIfDue(done, total, [&] {
                bridge.emitEvent("scanProgress", {{"done", done}, {"total", total}, {"fileName", fileName}});
              });
            });
      } catch (const std::exception& e) {
        return bridge.replyError(id, e.what());
      }
      // Read after the search returned: a cancel that came while its last photos finished still
      // counts, and the page has dropped the run.
      if (bridge.state().scanCancelFlag.load()) return bridge.replyError(id, "cancelled");
      // The boxes go to the scheme handler before the reply, so they are handed over by the time
      // the page learns of the matches.
      scheme->updateFaceBoxes(response.matches);
      bridge.replyEncodable(id, response);
    });
  };
}

}  // namespace veltrim
