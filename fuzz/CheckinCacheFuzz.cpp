// The check-in feature cache read from any file, and the feature-print byte form on its own.
// Reading may find nothing usable; it must never crash, leak or hang. Whatever an entry yields
// must survive a store, a save and a fresh read unchanged.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "culling/CheckinFeatureCache.h"
#include "fuzz/FuzzFile.h"
#include "platform/plist/BinaryPlist.h"

namespace {

using namespace veltrim;

const fuzzing::ScratchCleanup cleanup;

// The print's byte form reads back to the bytes it was read from.
void checkPrintBytes(std::string_view bytes) {
  const auto print = vision::FeaturePrint::fromBytes(bytes);
  if (!print) return;
  if (print->toBytes() != bytes) std::abort();
  if (const auto d = print->distance(*print); d && *d != 0) std::abort();
}

struct Probe {
  std::string path;
  std::string signature;
  CheckinFeatureCache::FileStat stat;
};

// The entries of the file as it claims them, read loosely: the cache decides what is valid.
std::vector<Probe> probes(std::string_view bytes) {
  std::vector<Probe> out;
  json::Json root;
  try {
    root = plist::decodeBinary(bytes);
  } catch (const json::DecodeError&) {
    return out;  // not a property list: the cache is empty, nothing to look up
  }
  if (!root.is_object()) return out;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const json::Json& e = it.value();
    if (!e.is_object()) continue;
    const auto size = e.find("fileSize"), mtime = e.find("mtimeTimestamp"), sig = e.find("configSignature");
    if (size == e.end() || mtime == e.end() || sig == e.end()) continue;
    // Sizes read back as signed integers unless beyond the signed range.
    const bool sizeIsCount = size->is_number_unsigned() || (size->is_number_integer() && size->get<std::int64_t>() >= 0);
    if (!sizeIsCount || !mtime->is_number() || !sig->is_string()) continue;
    out.push_back({it.key(), sig->get<std::string>(), {size->get<std::uint64_t>(), mtime->get<double>()}});
  }
  return out;
}

bool samePrint(const std::optional<FeaturePrintBox>& a, const std::optional<FeaturePrintBox>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (!a->observation || !b->observation) return a->observation == b->observation;
  return a->observation->elements == b->observation->elements;
}

bool same(const ImageFeatureExtraction& a, const ImageFeatureExtraction& b) {
  return a.faces == b.faces && a.sharpnessScore == b.sharpnessScore && samePrint(a.scenePrint, b.scenePrint) &&
         samePrint(a.faceGroupPrint, b.faceGroupPrint) && samePrint(a.faceIdentityPrint, b.faceIdentityPrint) &&
         a.outfitHistogram == b.outfitHistogram && a.groupSpanWidth == b.groupSpanWidth &&
         a.recommendedCropAngle == b.recommendedCropAngle && a.poseAnalysis == b.poseAnalysis;
}

void checkPrints(const ImageFeatureExtraction& x) {
  for (const auto* p : {&x.scenePrint, &x.faceGroupPrint, &x.faceIdentityPrint}) {
    if (!*p) continue;
    if (!(*p)->observation) std::abort();  // a restored print always holds its observation
    checkPrintBytes((*p)->observation->toBytes());
    for (const auto* q : {&x.scenePrint, &x.faceGroupPrint, &x.faceIdentityPrint})
      if (*q) (void)(*p)->distance(**q);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkPrintBytes(bytes);

  const std::string file = fuzzing::writeScratch("checkin_features_v2.plist", bytes);
  const CheckinFeatureCache cache(file);
  const std::string copyFile = (fuzzing::scratchFolder() / "copy.plist").string();
  std::filesystem::remove(copyFile);
  CheckinFeatureCache copy(copyFile);
  std::vector<std::pair<Probe, ImageFeatureExtraction>> hits;
  for (const Probe& p : probes(bytes)) {
    auto found = cache.lookup(p.path, p.signature, p.stat);
    if (!found) continue;
    checkPrints(*found);
    copy.store(p.path, p.signature, *found, p.stat);
    hits.emplace_back(p, std::move(*found));
  }
  if (hits.empty()) return 0;
  copy.save();
  const CheckinFeatureCache reread(copyFile);
  for (const auto& [p, features] : hits) {
    const auto again = reread.lookup(p.path, p.signature, p.stat);
    if (!again || !same(*again, features)) std::abort();
  }
  return 0;
}
