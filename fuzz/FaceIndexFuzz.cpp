// The face index read from any file. Reading may find nothing usable; it must never crash, leak,
// hang or allocate beyond what the file can hold. Whatever an entry yields must survive a store,
// a save and a fresh read unchanged; a file that is not an index must survive a save untouched
// (the index sits at a path the caller named).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facesearch/FaceEmbeddingCache.h"
#include "fuzz/FuzzFile.h"
#include "platform/plist/BinaryPlist.h"

namespace {

using namespace veltrim;
using FileState = FaceEmbeddingCache::FileState;

const fuzzing::ScratchCleanup cleanup;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries as the file claims them, when it is an index at all.
std::optional<std::map<std::string, CachedPhotoFaces>> claimed(std::string_view bytes) {
  try {
    return json::fromJson<std::map<std::string, CachedPhotoFaces>>(plist::decodeBinary(bytes));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = claimed(bytes);

  const std::string file = fuzzing::writeScratch("face_index_v1.plist", bytes);
  const std::string copyFile = (fuzzing::scratchFolder() / "copy.plist").string();
  std::filesystem::remove(copyFile);
  std::filesystem::remove(file + ".lock");
  {
    FaceEmbeddingCache cache(file);
    const CacheStats stats = cache.stats();
    if (stats.entryCount != (entries ? static_cast<std::int64_t>(entries->size()) : 0)) std::abort();

    FaceEmbeddingCache copy(copyFile);
    // Under the key they were found by, which the file may spell differently from their filePath.
    std::vector<std::pair<std::string, std::shared_ptr<const CachedPhotoFaces>>> hits;
    if (entries) {
      for (const auto& [path, entry] : *entries) {
        const FileState state{entry.fileSize, entry.mtimeSeconds};
        auto found = cache.lookup(path, state, entry.modelVersion);
        if (!found) std::abort();  // every entry of an index is valid for its own state
        if (cache.lookup(path, FileState{entry.fileSize, entry.mtimeSeconds ^ 1}, entry.modelVersion)) std::abort();
        copy.store(path, found->imageWidth, found->imageHeight, found->faces, state, found->modelVersion);
        hits.emplace_back(path, std::move(found));
      }
    }
    if (!hits.empty()) {
      copy.save();
      const FaceEmbeddingCache reread(copyFile);
      for (const auto& [path, hit] : hits) {
        const auto again = reread.lookup(path, FileState{hit->fileSize, hit->mtimeSeconds}, hit->modelVersion);
        if (!again || json::toJson(again->faces) != json::toJson(hit->faces) ||
            again->imageWidth != hit->imageWidth || again->imageHeight != hit->imageHeight)
          std::abort();
      }
    }

    // A store and a save: a foreign file stays as it was, an index keeps its entries.
    cache.store("/fuzz/probe.jpg", 1, 1, {}, FileState{1, 1}, "probe");
    cache.save();
  }
  const std::string after = readAll(file);
  if (!entries) {
    if (after != bytes) std::abort();
  } else {
    const auto saved = claimed(after);
    if (!saved || !saved->contains("/fuzz/probe.jpg") || saved->size() < entries->size()) std::abort();
  }
  return 0;
}
