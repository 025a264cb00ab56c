/*
 * Turns scanned faces and prepared targets into graded, ordered matches in two passes. The first
 * walks the photos and keeps candidates at or above the floor: group mode gives a face to its
 * nearest target, otherwise a target gets its closest face. It also records the best similarity a
 * matched person reaches in any photo. Grading waits for the second pass because a group-mode tier
 * may depend on a face in a later photo. Candidates hold indices, so both input lists must stay
 * unchanged in between.
 */
#include "facesearch/FaceMatching.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "facesearch/FaceEmbedder.h"
#include "platform/numeric/Clamp.h"
#include "platform/numeric/StableMergeSort.h"
#include "platform/text/FinderOrder.h"

namespace veltrim::FaceMatching {

namespace {

constexpr double kAbsoluteFloor = 0.2;

using BestByPerson = std::map<std::string, double>;

// Keyed by person id, so targets sharing an id share one value. It only rises, so the order of
// photos does not matter.
void raiseBest(BestByPerson& best, const std::string& personId, double value) {
  auto [it, inserted] = best.emplace(personId, value);
  if (!inserted) it->second = std::max(it->second, value);
}

// A face competes for its nearest target only, so one close to two targets is not reported for
// both. Candidates leave in target order, not face order.
void groupCandidates(const std::vector<PerPhotoScanResult>& scanned, std::size_t s,
                     const std::vector<PreparedTarget>& targets, double floor, std::vector<RawCandidate>& out,
                     BestByPerson& best) {
  const PerPhotoScanResult& scan = scanned[s];
  // At most one candidate per person in a photo; a later face takes the place only when strictly closer.
  std::vector<std::optional<RawCandidate>> kept(targets.size());
  for (std::size_t f = 0; f < scan.faces.size(); ++f) {
    double first = -1, second = -1;
    std::size_t firstTarget = 0;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const double sim = similarity(targets[t], scan.faces[f].embedding);
      // On an exact tie the earlier target keeps the face and the equal value becomes the
      // runner-up, which makes the margin 0.
      if (sim > first) {
        second = first;
        first = sim;
        firstTarget = t;
      } else {
        second = std::max(second, sim);
      }
    }
    if (first < floor) continue;
    // A negative runner-up counts as 0, so it cannot inflate the margin: 0.62 against 0.48 gives
    // 0.14, and 0.62 against -0.1 gives 0.62. A lone target has no rival and gets 1.
    const double margin = targets.size() < 2 ? 1.0 : first - std::max(second, 0.0);
    std::optional<RawCandidate>& slot = kept[firstTarget];
    if (!slot || first > slot->similarity) slot = RawCandidate{s, firstTarget, f, first, margin};
    raiseBest(best, targets[firstTarget].id, first);
  }
  for (const auto& candidate : kept)
    if (candidate) out.push_back(*candidate);
}

// Starts from the target rather than the face, so one face can become the candidate of several
// people in the same photo.
void individualCandidates(const std::vector<PerPhotoScanResult>& scanned, std::size_t s,
                          const std::vector<PreparedTarget>& targets, double floor, std::vector<RawCandidate>& out,
                          BestByPerson& best) {
  const PerPhotoScanResult& scan = scanned[s];
  for (std::size_t t = 0; t < targets.size(); ++t) {
    std::optional<std::size_t> bestFace;
    double bestSim = 0;
    for (std::size_t f = 0; f < scan.faces.size(); ++f) {
      const double sim = similarity(targets[t], scan.faces[f].embedding);
      if (!bestFace || sim > bestSim) {
        bestFace = f;
        bestSim = sim;
      }
    }
    if (!bestFace || bestSim < floor) continue;
    out.push_back(RawCandidate{s, t, *bestFace, bestSim, 1.0});
    raiseBest(best, targets[t].id, bestSim);
  }
}

// Outside group mode the threshold alone decides whether a match is maybe. Group mode also asks
// for the margin and for an anchor, which may be another face of the same person in any photo:
// with a threshold of 0.5 and an anchor of 0.6, a face at 0.55 stays maybe unless that person
// reaches 0.6 somewhere.
const char* tierOf(const RawCandidate& c, bool good, bool groupMode, std::size_t targetCount,
                   const FaceSearchConfig& config, const BestByPerson& best, const std::string& personId) {
  const auto sureOrMid = [good] { return good ? "sure" : "mid"; };
  if (!groupMode) return c.similarity >= config.similarityThreshold ? sureOrMid() : "maybe";
  const bool marginPasses = c.margin >= config.groupMarginMin || targetCount < 2;
  const bool strong = c.similarity >= config.similarityThreshold && marginPasses;
  if (c.similarity >= config.groupStrongAnchor) return strong ? sureOrMid() : "maybe";
  const auto it = best.find(personId);
  const bool anchored = it != best.end() && it->second >= config.groupStrongAnchor;
  return strong && anchored ? sureOrMid() : "maybe";
}

}  // namespace

std::vector<PreparedTarget> prepareTargets(const std::vector<FaceSearchPersonTarget>& targets) {
  std::vector<PreparedTarget> prepared;
  for (const FaceSearchPersonTarget& target : targets) {
    std::vector<std::vector<float>> refs;
    for (const auto& embedding : target.embeddings)
      if (!embedding.empty()) refs.push_back(FaceEmbedder::l2Normalize(embedding));
    // A target without usable embeddings is dropped, so target indices in candidates refer to this
    // shorter list, not to the request.
    if (refs.empty()) continue;
    std::vector<float> centroid = target.splitsEmbeddings() ? std::vector<float>{} : FaceEmbedder::centroidUnitVector(refs);
    prepared.push_back(PreparedTarget{target.id, target.name, std::move(centroid), std::move(refs)});
  }
  return prepared;
}

double similarity(const PreparedTarget& target, const std::vector<float>& embedding) {
  // -1 is the lowest possible cosine, so without a centre the references alone decide.
  double best = target.centroid.empty() ? -1.0 : FaceEmbedder::cosineSimilarity(target.centroid, embedding);
  for (const auto& ref : target.refs) best = std::max(best, FaceEmbedder::cosineSimilarity(ref, embedding));
  return best;
}

double floorOf(const FaceSearchConfig& config) {
  // With a threshold of 0.45 and a margin of 0.1 the floor is 0.35; with 0.25 and 0.1, the
  // resulting 0.15 is raised to 0.2.
  return std::max(config.similarityThreshold - config.maybeMarginBelow, kAbsoluteFloor);
}

bool isGoodShot(const IndexedFaceRecord& face, const FaceSearchConfig& config) {
  const double lo = config.edgeMargin, hi = 1 - config.edgeMargin;
  const double cx = face.box.centerX(), cy = face.box.centerY();
  return cx >= lo && cx <= hi && cy >= lo && cy <= hi && face.sharpness >= config.sharpnessMin;
}

double roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return numeric::roundHalfAwayFromZero(value * scale) / scale;
}

void sortForResponse(std::vector<FaceSearchMatchItem>& items) {
  numeric::stableMergeSort(items, [](const FaceSearchMatchItem& a, const FaceSearchMatchItem& b) {
    if (a.fileName != b.fileName) return text::finderCompare(a.fileName, b.fileName) < 0;
    return a.similarity > b.similarity;
  });
}

std::vector<FaceSearchMatchItem> match(const std::vector<PerPhotoScanResult>& scanned,
                                       const std::vector<PreparedTarget>& targets, const FaceSearchConfig& config) {
  if (targets.empty()) return {};
  const bool groupMode = config.isGroupMode();
  const double floor = floorOf(config);
  std::vector<RawCandidate> candidates;
  BestByPerson best;
  for (std::size_t s = 0; s < scanned.size(); ++s) {
    if (scanned[s].skipped || scanned[s].faces.empty()) continue;
    if (groupMode) groupCandidates(scanned, s, targets, floor, candidates, best);
    else individualCandidates(scanned, s, targets, floor, candidates, best);
  }

  std::vector<FaceSearchMatchItem> items;
  items.reserve(candidates.size());
  for (const RawCandidate& c : candidates) {
    const PerPhotoScanResult& scan = scanned[c.scan];
    const PreparedTarget& target = targets[c.target];
    const IndexedFaceRecord& face = scan.faces[c.face];
    const bool good = isGoodShot(face, config);
    FaceSearchMatchItem item;
    item.photoId = scan.photo.id;
    item.fileName = scan.photo.fileName;
    item.path = scan.photo.path;
    item.imageWidth = scan.width;
    item.imageHeight = scan.height;
    item.personId = target.id;
    item.personName = target.name;
    item.faceIndex = face.faceIndex;
    item.faceBox = face.box;
    // Rounded for the response only; tierOf reads the unrounded candidate, so 0.49996 shows as 0.5
    // yet misses a threshold of 0.5.
    item.similarity = roundedTo(c.similarity, 4);
    item.margin = roundedTo(c.margin, 4);
    item.sharpness = roundedTo(face.sharpness, 1);
    item.isGoodShot = good;
    item.tier = tierOf(c, good, groupMode, targets.size(), config, best, target.id);
    items.push_back(std::move(item));
  }
  // The sort sees rounded similarities: 0.71231 and 0.71234 in one photo both become 0.7123 and
  // keep their candidate order.
  sortForResponse(items);
  return items;
}

}  // namespace veltrim::FaceMatching
