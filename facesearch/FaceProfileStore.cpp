#include "facesearch/FaceProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "facesearch/FaceEmbedder.h"
#include "facesearch/FileNameParts.h"
#include "platform/crypto/RandomId.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Folders.h"
#include "platform/json/JsonCodec.h"
#include "platform/text/UnicodeText.h"

namespace veltrim {

namespace fsys = std::filesystem;

namespace {

// Far above any real list (a profile with ten 512-float samples is about 60 kB).
constexpr std::size_t kManifestLimit = 256u << 20;

constexpr std::string_view kIdPrefix = "pf_";
constexpr std::size_t kIdDigits = 12;

[[noreturn]] void throwFileError(const std::string& what, const fsys::path& path, const std::error_code& error) {
  throw fs::FileError(what + " '" + path.string() + "': " + error.message());
}

[[noreturn]] void throwErrno(const std::string& what, const fsys::path& path) {
  throwFileError(what, path, std::error_code(errno, std::generic_category()));
}

void removeQuietly(const fsys::path& path) {
  std::error_code ignored;  // left-over crops cost disk space only; the manifest no longer names them
  fsys::remove_all(path, ignored);
}

// The new crops of a save, written next to the profile's folder and put in its place.
class CropStaging {
 public:
  CropStaging(fsys::path live, fsys::path staging) : live_(std::move(live)), staging_(std::move(staging)) {}
  ~CropStaging() {
    if (created_ && !committed_) removeQuietly(staging_);
  }

  // Throws when the folder cannot be made; a folder left by an interrupted save is cleared first
  // (only a folder: anything else at that name is not the store's).
  void create() {
    std::error_code error;
    fsys::create_directories(live_.parent_path(), error);
    if (error) throwFileError("cannot create the avatar folder", live_.parent_path(), error);
    if (fsys::is_directory(fsys::symlink_status(staging_, error))) fsys::remove_all(staging_, error);
    if (!fsys::create_directory(staging_, error) || error)
      throwFileError("cannot create the staging folder", staging_, error ? error : std::make_error_code(std::errc::file_exists));
    created_ = true;
  }

  const fsys::path& folder() const { return staging_; }

  // Puts the new crops at the live name. The earlier folder, when there was one, changes places
  // with them in one step and waits at the staging name, so that the live name never goes
  // missing; without that step (a file system that cannot exchange) it is moved aside first.
  void swapIn() {
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, live_.c_str(), RENAME_EXCHANGE) == 0) {
      state_ = State::exchanged;
      return;
    }
    if (errno == ENOENT) {
      if (::rename(staging_.c_str(), live_.c_str()) != 0) throwErrno("cannot move the new crops to", live_);
      state_ = State::moved;
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) throwErrno("cannot swap in the new crops at", live_);
    aside_ = live_;
    aside_ += ".previous";
    removeQuietly(aside_);
    if (::rename(live_.c_str(), aside_.c_str()) != 0) throwErrno("cannot move the earlier crops from", live_);
    if (::rename(staging_.c_str(), live_.c_str()) != 0) {
      const int error = errno;
      ::rename(aside_.c_str(), live_.c_str());  // back as it was; nothing better to do if this fails too
      errno = error;
      throwErrno("cannot move the new crops to", live_);
    }
    state_ = State::movedAside;
  }

  // After a failed manifest write: the earlier crops go back to the live name.
  void swapBack() {
    switch (state_) {
      case State::exchanged:
        ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, live_.c_str(), RENAME_EXCHANGE);
        break;
      case State::moved:
        ::rename(live_.c_str(), staging_.c_str());
        break;
      case State::movedAside:
        ::rename(live_.c_str(), staging_.c_str());
        ::rename(aside_.c_str(), live_.c_str());
        break;
      case State::staged:
        break;
    }
    // Undoing a step that just succeeded; should it fail, the manifest still names the earlier
    // files and the worst case is a profile showing the new crops.
    state_ = State::staged;
  }

  // After the manifest is written: the earlier crops go.
  void commit() {
    committed_ = true;
    if (state_ == State::exchanged) removeQuietly(staging_);
    if (state_ == State::movedAside) removeQuietly(aside_);
  }

 private:
  enum class State { staged, exchanged, moved, movedAside };
  fsys::path live_, staging_, aside_;
  State state_ = State::staged;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

struct FaceProfileStore::Manifest {
  std::vector<SavedFaceProfile> profiles;
  std::optional<std::string> unreadable;  ///< why the file on disk cannot be used
};

FaceProfileStore::FaceProfileStore(std::optional<fsys::path> rootDirectory, Clock now)
    : root_(rootDirectory ? std::move(*rootDirectory) : defaultRootDirectory()), now_(std::move(now)) {}

FaceProfileStore::Manifest FaceProfileStore::readManifestUnlocked() const {
  const fsys::path path = manifestPath();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  try {
    return {json::decode<std::vector<SavedFaceProfile>>(fs::readWholeFile(path.string(), kManifestLimit)), {}};
  } catch (const std::exception& e) {
    return {{}, std::string(e.what())};
  }
}

std::vector<SavedFaceProfile> FaceProfileStore::manifestForChangeUnlocked() const {
  Manifest manifest = readManifestUnlocked();
  // The file may still hold the user's profiles: writing a list built from nothing would lose them.
  if (manifest.unreadable)
    throw fs::FileError("cannot use the profile list '" + manifestPath().string() + "', left as it is: " +
                        *manifest.unreadable);
  return std::move(manifest.profiles);
}

void FaceProfileStore::saveManifestUnlocked(const std::vector<SavedFaceProfile>& profiles) const {
  std::error_code error;
  fsys::create_directories(root_, error);
  if (error) throwFileError("cannot create the profile folder", root_, error);
  fs::writeFileAtomically(manifestPath().string(), json::encodePretty(json::toJson(profiles)));
}

std::vector<SavedFaceProfile> FaceProfileStore::listProfiles() const {
  std::lock_guard guard(lock_);
  return readManifestUnlocked().profiles;
}

std::string FaceProfileStore::newProfileId(const std::vector<SavedFaceProfile>& existing) const {
  for (;;) {
    std::string digits;
    for (char c : crypto::randomUuidText()) {
      if (c == '-') continue;
      digits.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
      if (digits.size() == kIdDigits) break;
    }
    std::string id = std::string(kIdPrefix) + digits;
    bool taken = false;
    for (const auto& p : existing) taken = taken || p.id == id;
    if (!taken) return id;
  }
}

SavedFaceProfile FaceProfileStore::saveProfile(const std::string& name, const std::vector<ProfileSampleInput>& samples,
                                               const std::optional<std::string>& existingId) {
  const std::string trimmedName = text::trimmed(name);
  if (trimmedName.empty()) throw FaceProfileStoreError::emptyName();
  if (samples.empty()) throw FaceProfileStoreError::emptySamples();
  if (existingId && !isProfileId(*existingId)) throw FaceProfileStoreError::profileNotFound(*existingId);

  std::lock_guard guard(lock_);
  std::vector<SavedFaceProfile> profiles = manifestForChangeUnlocked();
  for (const auto& p : profiles) {
    if (existingId && p.id == *existingId) continue;
    if (text::equalAfterLowercasing(p.name, trimmedName)) throw FaceProfileStoreError::duplicateName(trimmedName);
  }
  const std::string id = existingId ? *existingId : newProfileId(profiles);

  const fsys::path live = avatarsDirectory() / id;
  CropStaging staging(live, avatarsDirectory() / (id + ".staging"));
  staging.create();
  SavedFaceProfile profile;
  profile.id = id;
  profile.name = trimmedName;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string file = std::to_string(i) + ".jpg";
    fs::writeFileAtomically((staging.folder() / file).string(), samples[i].cropJPEGData);
    profile.sampleAvatarPaths.push_back((live / file).string());
    profile.embeddings.push_back(FaceEmbedder::l2Normalize(samples[i].embedding));
  }
  profile.avatarPath = profile.sampleAvatarPaths.front();
  profile.oddCount = static_cast<std::int64_t>(FaceEmbedder::detectOddReferenceIndices(profile.embeddings).size());
  profile.createdAt =
      std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();  // truncated toward zero

  bool replaced = false;
  for (auto& p : profiles) {
    if (p.id == id) {
      p = profile;
      replaced = true;
      break;
    }
  }
  if (!replaced) profiles.push_back(profile);

  staging.swapIn();
  try {
    saveManifestUnlocked(profiles);
  } catch (...) {
    staging.swapBack();
    throw;
  }
  staging.commit();
  return profile;
}

SavedFaceProfile FaceProfileStore::renameProfile(const std::string& id, const std::string& newName) {
  const std::string trimmedName = text::trimmed(newName);
  if (trimmedName.empty()) throw FaceProfileStoreError::emptyName();
  if (!isProfileId(id)) throw FaceProfileStoreError::profileNotFound(id);

  std::lock_guard guard(lock_);
  std::vector<SavedFaceProfile> profiles = manifestForChangeUnlocked();
  SavedFaceProfile* found = nullptr;
  for (auto& p : profiles) {
    if (p.id == id) {
      found = &p;
      break;
    }
  }
  if (!found) throw FaceProfileStoreError::profileNotFound(id);
  for (const auto& p : profiles) {
    if (p.id != id && text::equalAfterLowercasing(p.name, trimmedName))
      throw FaceProfileStoreError::duplicateName(trimmedName);
  }
  found->name = trimmedName;
  const SavedFaceProfile renamed = *found;
  saveManifestUnlocked(profiles);
  return renamed;
}

void FaceProfileStore::deleteProfile(const std::string& id) {
  // No profile can have another id, and such a text must not reach a path.
  if (!isProfileId(id)) return;
  std::lock_guard guard(lock_);
  std::vector<SavedFaceProfile> profiles = manifestForChangeUnlocked();
  std::erase_if(profiles, [&](const SavedFaceProfile& p) { return p.id == id; });
  saveManifestUnlocked(profiles);
  removeQuietly(avatarsDirectory() / id);
}

// ---------------------------------------------------------------------- static services

fsys::path FaceProfileStore::defaultRootDirectory() { return fs::userDataDirectory() / "Veltrim" / "FaceProfiles"; }

fsys::path FaceProfileStore::defaultGroupAvatarDirectory() {
  return fs::userCacheDirectory() / "com.morvane.lr.veltrim" / "GroupAvatars";
}

const std::set<std::string, std::less<>>& FaceProfileStore::supportedImageExtensions() {
  static const std::set<std::string, std::less<>> extensions{"jpg", "jpeg", "png", "heic", "heif", "tif",
                                                             "tiff", "webp", "nef", "cr2", "cr3", "arw",
                                                             "dng", "raf", "orf", "rw2", "pef", "srw"};
  return extensions;
}

bool FaceProfileStore::isSupportedImage(const fsys::path& file) {
  const std::string extension = splitFileName(file.filename().string()).extension;
  return !extension.empty() && supportedImageExtensions().contains(text::lowercased(extension));
}

std::string FaceProfileStore::stableSlug(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[hash % 36]);
    hash /= 36;
  } while (hash != 0);
  return out;
}

bool FaceProfileStore::isProfileId(std::string_view id) {
  if (id.size() != kIdPrefix.size() + kIdDigits || !id.starts_with(kIdPrefix)) return false;
  for (char c : id.substr(kIdPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace veltrim
