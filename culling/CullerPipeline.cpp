#include "culling/CullerPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "analysis/FaceAnalyzer.h"
#include "culling/BurstPoseCheck.h"
#include "culling/PhotoScorer.h"
#include "culling/TurnClusterer.h"
#include "imaging/ImageLoadError.h"
#include "platform/concurrency/SlidingWindow.h"
#include "platform/numeric/StableMergeSort.h"

namespace veltrim::CullerPipeline {

namespace {

// Each analysis holds a decoded image and the vision and model work on it: three bound the
// memory of a large event however many the request allows.
constexpr std::int64_t kMaxConcurrentAnalyses = 3;
// Capture times this close are the same moment (cameras write whole or milli-seconds); such
// photos are ordered by file name.
constexpr double kSameCaptureTime = 1e-6;

PhotoAnalysis skippedResult(const std::string& localId, std::string reason) {
  PhotoAnalysis result;
  result.localId = localId;
  result.decision = PhotoDecision::skipped;
  result.skipReason = std::move(reason);
  return result;
}

std::optional<double> printDistance(const std::optional<FeaturePrintBox>& a, const std::optional<FeaturePrintBox>& b) {
  if (!a || !b) return std::nullopt;
  return a->distance(*b);
}

bool capturedBefore(const AnalyzedWorkItem& a, const AnalyzedWorkItem& b) {
  const double ta = a.input.captureTimestamp, tb = b.input.captureTimestamp;
  if (std::abs(ta - tb) <= kSameCaptureTime) return a.input.fileName < b.input.fileName;
  return ta < tb;
}

// The turns and the selection know a photo by this key, its position in capture order, rather
// than by its localId: the plug-in's ids are not checked, and a repeated id would make two photos
// one (a turn would list the later one twice and name picks that no result carries). The ids are
// put back into the results and the turns' lists once the selection is done.
std::string positionKey(std::size_t position) { return std::to_string(position); }

std::vector<ClusterItem> clusterItems(const std::vector<AnalyzedWorkItem>& sorted) {
  std::vector<ClusterItem> items;
  items.reserve(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const AnalyzedWorkItem& cur = sorted[i];
    ClusterItem item;
    item.localId = positionKey(i);
    item.captureTimestamp = cur.input.captureTimestamp;
    item.validFaceCount = cur.analysis.validFaceCount;
    item.groupSpanWidth = cur.groupSpanWidth;
    if (i > 0) {
      const AnalyzedWorkItem& prev = sorted[i - 1];
      item.sceneDistanceFromPrev = printDistance(prev.scenePrint, cur.scenePrint);
      item.faceGroupDistanceFromPrev = printDistance(prev.faceGroupPrint, cur.faceGroupPrint);
      item.faceIdentityDistanceFromPrev = printDistance(prev.faceIdentityPrint, cur.faceIdentityPrint);
      item.outfitDistanceFromPrev = FaceAnalyzer::histogramDistance(prev.outfitHistogram, cur.outfitHistogram);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

CullerResponse run(const CullerRequest& request, const AnalysisServices& services, CheckinFeatureCache& cache) {
  const StandardPhotoAnalyzer analyzer(services);
  return run(request, services, cache, analyzer);
}

AnalyzedWorkItem analyzeOne(const PhotoInput& input, const CullerConfig& config, CheckinFeatureCache& cache,
                            const PhotoAnalyzer& analyzer) {
  const std::string signature =
      CheckinFeatureCache::makeConfigSignature(config.analysisMaxPixelSize, config.quality, config.grouping.enabled);
  // Taken before the photo is loaded and stored with its features: a photo edited during its
  // analysis then no longer matches its entry on the next run.
  const std::optional<CheckinFeatureCache::FileStat> stat = CheckinFeatureCache::fileStat(input.filePath);
  std::optional<ImageFeatureExtraction> extraction;
  if (stat) extraction = cache.lookup(input.filePath, signature, *stat);
  if (!extraction) {
    try {
      extraction = analyzer.analyze(input.filePath, config);
    } catch (const ImageLoadError& e) {
      AnalyzedWorkItem item;
      item.input = input;
      item.analysis = skippedResult(input.localId, e.text());
      return item;  // nothing is stored for a photo that cannot be loaded
    }
    if (stat) cache.store(input.filePath, signature, *extraction, *stat);
  }
  // Scored afresh for a cached photo too, so the request's current weights always apply.
  PhotoAnalysis analysis = PhotoScorer::scorePhoto(input.localId, extraction->faces, extraction->sharpnessScore,
                                                   config.quality, extraction->poseAnalysis);
  analysis.recommendedCropAngle = extraction->recommendedCropAngle;
  return AnalyzedWorkItem::of(input, std::move(analysis), std::move(*extraction));
}

CullerResponse run(const CullerRequest& request, const AnalysisServices& services, CheckinFeatureCache& cache,
                   const PhotoAnalyzer& analyzer) {
  const auto start = services.now();
  const CullerConfig& config = request.config;
  const auto workers =
      static_cast<std::size_t>(std::max<std::int64_t>(1, std::min(config.maxConcurrency, kMaxConcurrentAnalyses)));

  std::vector<PhotoAnalysis> skippedResults;
  std::vector<const PhotoInput*> work;
  for (const PhotoInput& photo : request.photos) {
    if (photo.isVideo) {
      skippedResults.push_back(skippedResult(photo.localId, "video_skipped"));
    } else {
      work.push_back(&photo);
    }
  }

  std::vector<AnalyzedWorkItem> completed;
  completed.reserve(work.size());
  std::mutex completedLock;
  concurrency::forEachInWindow(work.size(), workers, [&](std::size_t i) {
    AnalyzedWorkItem item = analyzeOne(*work[i], config, cache, analyzer);
    std::lock_guard guard(completedLock);
    completed.push_back(std::move(item));
  });
  cache.save();

  std::vector<AnalyzedWorkItem> analysed;
  for (AnalyzedWorkItem& item : completed) {
    if (item.analysis.decision == PhotoDecision::skipped) {
      skippedResults.push_back(std::move(item.analysis));
    } else {
      analysed.push_back(std::move(item));
    }
  }
  completed.clear();
  numeric::stableMergeSort(analysed, capturedBefore);

  const std::vector<ClusterItem> items = clusterItems(analysed);
  const auto anchorDistance = [&analysed](std::size_t a, std::size_t b) {
    return AnchorDistances{printDistance(analysed[a].faceGroupPrint, analysed[b].faceGroupPrint),
                           printDistance(analysed[a].faceIdentityPrint, analysed[b].faceIdentityPrint),
                           FaceAnalyzer::histogramDistance(analysed[a].outfitHistogram, analysed[b].outfitHistogram)};
  };
  const std::vector<std::vector<std::string>> turns = TurnClusterer::cluster(items, config.grouping, anchorDistance);

  std::map<std::string, std::size_t> positionByKey;
  std::map<std::string, CheckinPoseAnalysis> poseByKey;
  for (std::size_t i = 0; i < analysed.size(); ++i) {
    positionByKey.emplace(positionKey(i), i);
    poseByKey.emplace(positionKey(i), analysed[i].poseAnalysis);
  }
  const auto idsOf = [&](std::vector<std::string>& keys) {
    for (std::string& key : keys) key = analysed[positionByKey.at(key)].input.localId;
  };

  CullerResponse response;
  RunSummary& summary = response.summary;
  for (std::size_t k = 0; k < turns.size(); ++k) {
    const auto clusterId = static_cast<std::int64_t>(k + 1);
    std::vector<PhotoAnalysis> members;
    for (const std::string& key : turns[k]) {
      auto it = positionByKey.find(key);
      if (it == positionByKey.end()) continue;
      members.push_back(analysed[it->second].analysis);
      members.back().localId = key;
    }
    if (members.size() >= 3) applyBurstPoseCheck(members, poseByKey);
    ClusterSelectionOutput out = PhotoScorer::selectInCluster(clusterId, members, config.selection, config.quality);
    if (out.cluster.usedFallback) ++summary.fallbackClusterCount;
    idsOf(out.cluster.topPhotoIds);
    idsOf(out.cluster.runnerUpPhotoIds);
    response.clusters.push_back(std::move(out.cluster));
    for (PhotoAnalysis& member : members) {
      const std::string key = member.localId;
      auto decision = out.decisions.find(key);
      member.decision = decision == out.decisions.end() ? PhotoDecision::neutral : decision->second;
      if (out.fallbackIds.contains(key)) member.isFallbackPick = true;
      if (out.edgeFrameIds.contains(key)) member.isTurnEdgeFrame = true;
      member.localId = analysed[positionByKey.at(key)].input.localId;
      member.clusterId = clusterId;
      switch (member.decision) {
        case PhotoDecision::top: ++summary.topSelectedCount; break;
        case PhotoDecision::runnerUp: ++summary.runnerUpCount; break;
        case PhotoDecision::rejected: ++summary.blinkRejectedCount; break;
        default: break;  // neutral and skipped are not counted
      }
      response.results.push_back(std::move(member));
    }
  }

  summary.totalInput = static_cast<std::int64_t>(request.photos.size());
  summary.processedCount = static_cast<std::int64_t>(analysed.size());
  summary.skippedCount = static_cast<std::int64_t>(skippedResults.size());
  summary.clusterCount = static_cast<std::int64_t>(turns.size());
  for (PhotoAnalysis& result : skippedResults) response.results.push_back(std::move(result));
  response.version = 1;
  response.elapsedSeconds = std::chrono::duration<double>(services.now() - start).count();
  return response;
}

}  // namespace veltrim::CullerPipeline
