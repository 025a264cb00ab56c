#pragma once
// The user's saved face profiles on disk, and the static services the rest of face recognition
// shares: the supported image extensions, the default folders, the stable text key, and the group
// library that turns a reference folder into search targets.
//
// Below the profile root: "profiles.json", the list of profiles in the order first saved (pretty,
// keys sorted, always replaced whole and atomically), and "avatars/<id>/<i>.jpg", each profile's
// sample crops. Every operation reads the list afresh under the store's lock; two stores on one
// root do not exclude each other.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "facesearch/FacePhotoReader.h"
#include "facesearch/FaceProfileStoreError.h"
#include "facesearch/GroupLibraryResult.h"
#include "facesearch/IndexedFaceRecord.h"
#include "facesearch/MultiFacePolicy.h"
#include "facesearch/ProfileSampleInput.h"
#include "facesearch/SavedFaceProfile.h"

namespace veltrim {

class FaceProfileStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  /// Called once per member as it finishes, on that member's worker thread: members done so far,
  /// members in total, the member's name. Calls may overlap and arrive out of order.
  using GroupProgress = std::function<void(std::int64_t done, std::int64_t total, const std::string& name)>;

  /// Nothing is created on disk until the first save. `now` stamps `createdAt`.
  explicit FaceProfileStore(std::optional<std::filesystem::path> rootDirectory = std::nullopt,
                            Clock now = std::chrono::system_clock::now);
  FaceProfileStore(const FaceProfileStore&) = delete;
  FaceProfileStore& operator=(const FaceProfileStore&) = delete;

  const std::filesystem::path& rootDirectory() const { return root_; }

  /// The profiles in manifest order; none when the manifest is missing, unreadable or malformed.
  std::vector<SavedFaceProfile> listProfiles() const;

  /// Saves a profile with the trimmed name and the samples' crops and unit-length embeddings, with
  /// a new id or `existingId` (replacing that profile in place, or appended when none has it). The
  /// new crops are written beside the old ones and swapped in with the manifest, so a failure
  /// leaves the earlier profile whole. Throws FaceProfileStoreError emptyName, emptySamples,
  /// duplicateName, profileNotFound (an `existingId` not of the store's "pf_" form), or
  /// fs::FileError / json::EncodeError (also when the manifest on disk cannot be read: it is
  /// never replaced by a list built from nothing).
  SavedFaceProfile saveProfile(const std::string& name, const std::vector<ProfileSampleInput>& samples,
                               const std::optional<std::string>& existingId = std::nullopt);

  /// Changes only the name. Throws emptyName, profileNotFound, duplicateName or fs::FileError;
  /// on any failure the manifest is unchanged.
  SavedFaceProfile renameProfile(const std::string& id, const std::string& newName);

  /// Removes the profile from the manifest, then its crops (a failure there is ignored). An id
  /// that no profile has is not an error; one not of the store's form touches nothing. Throws
  /// fs::FileError when the manifest cannot be read or written.
  void deleteProfile(const std::string& id);

  // ------------------------------------------------------------------ static services

  /// $XDG_DATA_HOME (else ~/.local/share) + "Veltrim/FaceProfiles".
  static std::filesystem::path defaultRootDirectory();
  /// The user's cache folder + "com.morvane.lr.veltrim/GroupAvatars".
  static std::filesystem::path defaultGroupAvatarDirectory();
  /// The 18 lower-case extensions of the photos face recognition reads.
  static const std::set<std::string, std::less<>>& supportedImageExtensions();
  /// Whether the path's extension, lower-cased, is supported (JPG, Cr3 are; gif and none are not).
  static bool isSupportedImage(const std::filesystem::path& file);
  /// FNV-1a 64 of the text's UTF-8 bytes in lower-case base 36: "" -> "33niihzj4ux45". Names
  /// group folders and members, and the window's cached thumbnails and crops.
  static std::string stableSlug(std::string_view text);
  /// Whether `id` has the form the store makes: "pf_" and 12 lower-case hexadecimal digits. Ids
  /// name folders below the root, so any other text ("", "..", "../x") never reaches a path.
  static bool isProfileId(std::string_view id);

  /// A reference folder as a library of people: each subfolder (images at any depth) is a member,
  /// and so is each supported image lying directly in the folder. Members run on up to four
  /// workers; the face index at `cachePath` (else its default place) is consulted and filled when
  /// `useCache`; avatar crops go below `avatarCacheRoot` (else defaultGroupAvatarDirectory()).
  /// Symbolic links inside the folder are never followed, and names starting with "." are
  /// skipped. Throws FaceProfileStoreError folderNotFound when `folderPath` is not a folder;
  /// every other problem is a warning of the result.
  static GroupLibraryResult loadGroupLibrary(const std::string& folderPath, const FacePhotoReader& photos,
                                             const std::optional<std::filesystem::path>& avatarCacheRoot,
                                             const std::optional<std::filesystem::path>& customModelURL,
                                             MultiFacePolicy multiFacePolicy = MultiFacePolicy::prominentOnly,
                                             bool useCache = true,
                                             const std::optional<std::string>& cachePath = std::nullopt,
                                             const GroupProgress& onProgress = {});

  /// The face with the largest box area x max(1.25 - distance of its centre from (0.5, 0.48),
  /// 0.35); the first of equals. `faces` must not be empty.
  static const IndexedFaceRecord& pickMostProminentFace(const std::vector<IndexedFaceRecord>& faces);

 private:
  struct Manifest;
  /// Under the lock. Missing: no profiles; unreadable or malformed: `unreadable` says why.
  Manifest readManifestUnlocked() const;
  /// Under the lock: the manifest of an operation that will write it; throws when unreadable.
  std::vector<SavedFaceProfile> manifestForChangeUnlocked() const;
  /// Under the lock: creates the root and replaces "profiles.json" atomically.
  void saveManifestUnlocked(const std::vector<SavedFaceProfile>& profiles) const;
  std::string newProfileId(const std::vector<SavedFaceProfile>& existing) const;

  std::filesystem::path manifestPath() const { return root_ / "profiles.json"; }
  std::filesystem::path avatarsDirectory() const { return root_ / "avatars"; }

  const std::filesystem::path root_;
  const Clock now_;
  mutable std::mutex lock_;
};

}  // namespace veltrim
