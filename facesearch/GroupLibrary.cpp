// The group library: a reference folder turned into search targets, one member per subfolder and
// per loose image, members on up to four workers.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "facesearch/FaceEmbedder.h"
#include "facesearch/FaceEmbeddingCache.h"
#include "facesearch/FaceProfileStore.h"
#include "facesearch/FileNameParts.h"
#include "facesearch/PathComponents.h"
#include "facesearch/ProminentFace.h"
#include "platform/concurrency/SlidingWindow.h"
#include "platform/fs/AtomicFile.h"
#include "platform/numeric/Clamp.h"
#include "platform/numeric/StableMergeSort.h"
#include "platform/text/FinderOrder.h"

namespace veltrim {

namespace fsys = std::filesystem;

namespace {

constexpr int kDetectionPixels = 1600;
constexpr int kCropPixels = 640;  // crops of photos answered by the index need no more
constexpr int kMinFacePixels = 32;
constexpr double kCropRadius = 0.9;
constexpr int kCropSide = 256;
constexpr double kCropQuality = 0.88;
constexpr double kLookAlikeSimilarity = 0.62;
constexpr std::size_t kMaxWorkers = 4;

struct Member {
  std::string name;
  std::vector<std::string> files;
};

struct Listed {
  fsys::path path;
  fsys::file_type type;  ///< of the entry itself: a link is a link, never what it points to
};

bool hidden(const fsys::path& entry) {
  const std::string name = entry.filename().string();
  return !name.empty() && name.front() == '.';
}

// The folder's entries without hidden names, in the order the file system lists them; nothing
// when the folder cannot be listed.
std::vector<Listed> listFolder(const fsys::path& folder) {
  std::vector<Listed> out;
  std::error_code error;
  fsys::directory_iterator it(folder, error);
  if (error) return out;
  for (const fsys::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;  // a listing that breaks off keeps what it gave
    if (hidden(it->path())) continue;
    std::error_code unknown;
    const fsys::file_type type = it->symlink_status(unknown).type();
    if (unknown) continue;  // an entry whose kind cannot be read is passed over
    out.push_back({it->path(), type});
  }
  return out;
}

// Ascending by last path component in the file browser's order; equal names keep their order.
void sortByName(std::vector<Listed>& entries) {
  numeric::stableMergeSort(entries, [](const Listed& a, const Listed& b) {
    return text::finderCompare(a.path.filename().string(), b.path.filename().string()) < 0;
  });
}

void collectInto(const fsys::path& folder, std::vector<Listed>& out) {
  for (Listed& entry : listFolder(folder)) {
    if (entry.type == fsys::file_type::directory) {
      collectInto(entry.path, out);
    } else if (entry.type == fsys::file_type::regular && FaceProfileStore::isSupportedImage(entry.path)) {
      out.push_back(std::move(entry));
    }
  }
}

// The supported images below `folder` at any depth, sorted by file name alone.
std::vector<std::string> collectImages(const fsys::path& folder) {
  std::vector<Listed> found;
  collectInto(folder, found);
  sortByName(found);
  std::vector<std::string> files;
  files.reserve(found.size());
  for (const Listed& f : found) files.push_back(f.path.string());
  return files;
}

std::vector<Member> membersOf(const fsys::path& folder) {
  std::vector<Listed> entries = listFolder(folder);
  sortByName(entries);
  std::vector<Member> members;
  std::vector<const Listed*> loose;
  for (const Listed& entry : entries) {
    if (entry.type == fsys::file_type::directory) {
      std::vector<std::string> files = collectImages(entry.path);
      if (!files.empty()) members.push_back({entry.path.filename().string(), std::move(files)});
    } else if (entry.type == fsys::file_type::regular && FaceProfileStore::isSupportedImage(entry.path)) {
      loose.push_back(&entry);
    }
  }
  for (const Listed* entry : loose) {
    std::string name = splitFileName(entry->path.filename().string()).stem;
    if (!name.empty()) members.push_back({std::move(name), {entry->path.string()}});
  }
  return members;
}

struct Shared {
  std::mutex lock;
  std::vector<std::optional<GroupMemberInfo>> slots;  // guarded by lock
  std::vector<std::vector<std::string>> warnings;     // guarded by lock
  std::int64_t done = 0;                               // guarded by lock
};

struct MemberRun {
  const FacePhotoReader& photos;
  FaceEmbeddingCache* index;
  const std::optional<fsys::path>& customModelURL;
  MultiFacePolicy policy;
  std::string modelVersion;
  fsys::path groupFolder;

  void run(std::size_t m, const Member& member, Shared& shared, std::int64_t total,
           const FaceProfileStore::GroupProgress& onProgress) const {
    const fsys::path cropFolder = groupFolder / ("m_" + std::to_string(m));
    std::error_code ignored;  // without the folder the crop writes fail, and those are ignored too
    fsys::create_directories(cropFolder, ignored);

    std::vector<std::vector<float>> embeddings;
    std::vector<std::string> cropPaths;
    std::vector<std::string> warnings;
    std::int64_t faceCount = 0;
    for (std::size_t j = 0; j < member.files.size(); ++j) {
      const std::string& file = member.files[j];
      const std::string label = member.name + "/" + lastPathComponent(file);
      std::vector<IndexedFaceRecord> found;
      std::optional<Image> image;
      bool fromIndex = false;
      const std::optional<FaceEmbeddingCache::FileState> state =
          index ? FaceEmbeddingCache::fileStat(file) : std::nullopt;
      if (state) {
        // An entry without faces is no answer: the photo is looked at again.
        if (auto hit = index->lookup(file, *state, modelVersion); hit && !hit->faces.empty()) {
          found = hit->faces;
          fromIndex = true;
        }
      }
      if (!fromIndex) {
        try {
          image = photos.load(file, kDetectionPixels);
        } catch (const std::exception&) {  // the photo only costs its warning
          warnings.push_back("Không đọc được ảnh mẫu: " + label);
          continue;
        }
        try {
          found = photos.detectAndEmbedFaces(*image, kMinFacePixels, customModelURL);
        } catch (const std::exception&) {  // a failed embedding reads as no face, with its warning
          found.clear();
        }
        if (found.empty()) {
          warnings.push_back("Không thấy khuôn mặt trong: " + label);
          continue;
        }
        if (state) index->store(file, image->width(), image->height(), found, *state, modelVersion);
      }

      std::vector<IndexedFaceRecord> taken;
      if (policy == MultiFacePolicy::allFaces || found.size() == 1) {
        taken = found;
      } else {
        taken.push_back(FaceProfileStore::pickMostProminentFace(found));
        warnings.push_back(label + " có " + std::to_string(found.size()) + " mặt — đã tự chọn mặt nổi bật nhất.");
      }
      faceCount += static_cast<std::int64_t>(taken.size());

      if (fromIndex) {
        try {
          image = photos.load(file, kCropPixels);
        } catch (const std::exception&) {  // the faces still count, only without crops
          image.reset();
        }
      }
      for (std::size_t k = 0; k < taken.size(); ++k) {
        embeddings.push_back(taken[k].embedding);
        if (!image) continue;
        const std::optional<std::string> crop =
            FaceEmbedder::cropFaceJPEG(*image, taken[k].box, kCropRadius, kCropSide, kCropQuality);
        if (!crop) continue;
        const fsys::path cropPath = cropFolder / (std::to_string(j) + "_" + std::to_string(k) + ".jpg");
        try {
          fs::writeFileAtomically(cropPath.string(), *crop);
        } catch (const std::exception&) {
          // A missing avatar only shows as a blank picture; the path is listed all the same.
        }
        cropPaths.push_back(cropPath.string());
      }
    }

    std::optional<GroupMemberInfo> info;
    if (!embeddings.empty()) {
      std::int64_t odd = 0;
      if (policy == MultiFacePolicy::prominentOnly) {
        odd = static_cast<std::int64_t>(FaceEmbedder::detectOddReferenceIndices(embeddings).size());
        if (odd > 0)
          warnings.push_back("Thành viên '" + member.name + "' có " + std::to_string(odd) +
                             " ảnh mẫu nghi là người khác.");
      }
      const std::int64_t samples = static_cast<std::int64_t>(embeddings.size());
      std::string avatar = cropPaths.empty() ? std::string() : cropPaths.front();
      info = GroupMemberInfo("gm_" + std::to_string(m) + "_" + FaceProfileStore::stableSlug(member.name), member.name,
                             std::move(avatar), std::move(cropPaths), samples, odd, std::move(embeddings),
                             member.files, faceCount, policy == MultiFacePolicy::allFaces);
    } else {
      warnings.push_back("Mã '" + member.name + "' chưa có ảnh mẫu khuôn mặt hợp lệ.");
    }

    std::int64_t done = 0;
    {
      std::lock_guard guard(shared.lock);
      shared.slots[m] = std::move(info);
      shared.warnings[m] = std::move(warnings);
      done = ++shared.done;
    }
    if (onProgress) onProgress(done, total, member.name);
  }
};

}  // namespace

const IndexedFaceRecord& FaceProfileStore::pickMostProminentFace(const std::vector<IndexedFaceRecord>& faces) {
  return faces[mostProminentFacePosition(faces)];
}

GroupLibraryResult FaceProfileStore::loadGroupLibrary(const std::string& folderPath, const FacePhotoReader& photos,
                                                      const std::optional<fsys::path>& avatarCacheRoot,
                                                      const std::optional<fsys::path>& customModelURL,
                                                      MultiFacePolicy multiFacePolicy, bool useCache,
                                                      const std::optional<std::string>& cachePath,
                                                      const GroupProgress& onProgress) {
  std::error_code notThere;
  if (folderPath.find('\0') != std::string::npos || !fsys::is_directory(fsys::path(folderPath), notThere))
    throw FaceProfileStoreError::folderNotFound(folderPath);

  const std::vector<Member> members = membersOf(folderPath);

  const fsys::path groupFolder =
      avatarCacheRoot.value_or(defaultGroupAvatarDirectory()) /
      (stableSlug(folderPath) + "_" + std::string(json::caseName(multiFacePolicy)));
  std::error_code ignored;  // a folder that cannot be cleared or made only costs the avatars
  fsys::remove_all(groupFolder, ignored);
  fsys::create_directories(groupFolder, ignored);

  std::optional<FaceEmbeddingCache> index;
  if (useCache) index.emplace(cachePath ? std::optional<fsys::path>(*cachePath) : std::nullopt);

  try {
    photos.ensureModelLoaded(customModelURL);
  } catch (const std::exception&) {
    // Without the model each photo with a face warns that no face was found; nothing more to say.
  }

  Shared shared;
  shared.slots.resize(members.size());
  shared.warnings.resize(members.size());
  const MemberRun memberRun{photos, index ? &*index : nullptr, customModelURL, multiFacePolicy,
                            photos.modelVersion(), groupFolder};
  const auto total = static_cast<std::int64_t>(members.size());
  const std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxWorkers);
  concurrency::forEachInWindow(members.size(), workers, [&](std::size_t m) {
    memberRun.run(m, members[m], shared, total, onProgress);
  });

  if (index) {
    try {
      index->save();
    } catch (const std::exception&) {
      // The index is a cache: what cannot be written is looked at again next time.
    }
  }

  GroupLibraryResult result;
  result.folderPath = folderPath;
  result.groupName = lastPathComponent(folderPath);
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (shared.slots[m]) result.members.push_back(std::move(*shared.slots[m]));
    for (std::string& w : shared.warnings[m]) result.warnings.push_back(std::move(w));
  }

  if (multiFacePolicy == MultiFacePolicy::prominentOnly && result.members.size() >= 2) {
    std::vector<std::vector<float>> centres;
    for (const auto& member : result.members) centres.push_back(FaceEmbedder::centroidUnitVector(member.embeddings));
    for (std::size_t i = 0; i < centres.size(); ++i) {
      for (std::size_t j = i + 1; j < centres.size(); ++j) {
        const double similarity = FaceEmbedder::cosineSimilarity(centres[i], centres[j]);
        if (similarity < kLookAlikeSimilarity) continue;
        const auto percent = static_cast<long long>(numeric::roundHalfAwayFromZero(similarity * 100));
        result.warnings.push_back("Cảnh báo: '" + result.members[i].name + "' và '" + result.members[j].name +
                                  "' có khuôn mặt rất giống nhau (" + std::to_string(percent) + "%).");
      }
    }
  }
  return result;
}

}  // namespace veltrim
