/*
 * Turns a page URL into a status, type and body. On the main thread, start parses the URL, picks
 * the route by its host and looks up the photo; the route's serve or render method then runs on
 * the work executor. Every answer, refusals included, goes through finish to the main queue, where
 * a stopped task's answer is dropped. Photos, face boxes and stopped tasks each have their own
 * lock, held for a lookup or an update and not while an image is rendered. Queued jobs hold weak
 * references, so the handler must be owned by a shared_ptr.
 */
#include "facewindow/LRFaceSchemeHandler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "facesearch/FaceEmbedder.h"
#include "facesearch/FaceEmbeddingCache.h"
#include "facewindow/AllowedRoots.h"
#include "facewindow/SchemeUrl.h"
#include "facewindow/WorkPool.h"
#include "imaging/ImageLoader.h"
#include "platform/bundle/AppConstants.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Folders.h"

namespace veltrim {

namespace {

// Makes every read failure an empty result, so the render methods can treat an unreadable cache
// file simply as a miss.
std::optional<std::string> readCapped(const std::filesystem::path& path) {
  try {
    return fs::readWholeFile(path.string(), LRFaceSchemeHandler::maxFileBytes);
  } catch (const std::exception&) {
    return std::nullopt;  // missing, a folder, unreadable or too large: the caller answers 404
  }
}

void writeCacheFile(const std::filesystem::path& path, const std::string& bytes) {
  try {
    fs::writeFileAtomically(path.string(), bytes);
  } catch (const std::exception&) {
    // A cache that cannot be written renders again next time, nothing worse.
  }
}

/// An optional sign and decimal digits only ("07" is 7).
std::optional<std::int64_t> decimalInteger(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no plus sign, and no minus for an
  // unsigned type.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Refuses empty text and a lone sign as well as stray characters, so "-" and "3a" both give
  // nothing.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto maxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further: -9223372036854775808 passes, while the same digits
  // without the minus are refused.
  if (magnitude > maxMagnitude + (negative ? 1 : 0)) return std::nullopt;
  // Negating in unsigned arithmetic avoids signed overflow at the lowest value; for "-5", 0 - 5
  // wraps to 2^64 - 5, which converts to -5.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<Image> loadPhoto(const std::string& path, int maxPixelSize) {
  try {
    return ImageLoader::loadOrientedImage(path, maxPixelSize);
  } catch (const std::exception&) {
    return std::nullopt;  // the image answers 404
  }
}

}  // namespace

SchemeFolders SchemeFolders::standard(const std::filesystem::path& uiDirectory, const std::filesystem::path& tempRefDir) {
  const std::string bundle(AppConstants::bundleIdentifier);
  return {uiDirectory,
          FaceEmbeddingCache::defaultThumbCacheDirectory(),
          {tempRefDir, fs::userDataDirectory() / "Veltrim" / "FaceProfiles",
           fs::userCacheDirectory() / bundle / "GroupAvatars", FaceEmbeddingCache::defaultCacheDirectory(),
           fs::temporaryDirectory()}};
}

std::shared_ptr<LRFaceSchemeHandler> LRFaceSchemeHandler::create(const std::filesystem::path& uiDirectory,
                                                                 const std::vector<FaceSearchPhotoInput>& photos,
                                                                 const std::filesystem::path& tempRefDir,
                                                                 Executors executors) {
  return create(SchemeFolders::standard(uiDirectory, tempRefDir), photos, std::move(executors));
}

std::shared_ptr<LRFaceSchemeHandler> LRFaceSchemeHandler::create(SchemeFolders folders,
                                                                 const std::vector<FaceSearchPhotoInput>& photos,
                                                                 Executors executors) {
  // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
  // the first request, since jobs get their weak reference from it.
  return std::shared_ptr<LRFaceSchemeHandler>(new LRFaceSchemeHandler(std::move(folders), photos, std::move(executors)));
}

LRFaceSchemeHandler::LRFaceSchemeHandler(SchemeFolders folders, const std::vector<FaceSearchPhotoInput>& photos,
                                         Executors executors)
    : folders_(std::move(folders)), executors_(std::move(executors)) {
  // Relative roots are resolved once here, so a later change of the working directory does not
  // move them.
  for (std::filesystem::path& root : folders_.allowedFileRoots)
    root = standardizedPath(std::filesystem::absolute(root));
  if (!executors_.workPool) {
    // hardware_concurrency may return 0 when the count is unknown; that gives one thread, 2 cores
    // give two and 16 give four.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ownPool_ = std::make_unique<WorkPool>(std::min(cores, 4u));
    executors_.workPool = [pool = ownPool_.get()](Job job) { pool->post(std::move(job)); };
  }
  // No lock is needed yet, as no other thread can know the object. Of photos with the same id, the
  // last one stays.
  for (const FaceSearchPhotoInput& photo : photos) photoById_[photo.id] = photo;
  std::error_code ignored;  // without the folder every image renders again and its write fails quietly
  std::filesystem::create_directories(folders_.thumbCacheDir, ignored);
}

// Defined here, where WorkPool is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
LRFaceSchemeHandler::~LRFaceSchemeHandler() = default;

void LRFaceSchemeHandler::registerPhotos(const std::vector<FaceSearchPhotoInput>& photos) {
  std::lock_guard guard(photoLock_);
  for (const FaceSearchPhotoInput& photo : photos) photoById_[photo.id] = photo;
}

// A face URL whose crop is not cached answers 404 until its box has arrived here. A new box for
// the same photo and index replaces the old one.
void LRFaceSchemeHandler::updateFaceBoxes(const std::vector<FaceSearchMatchItem>& matches) {
  std::lock_guard guard(faceBoxLock_);
  for (const FaceSearchMatchItem& match : matches) faceBoxesByPhoto_[match.photoId][match.faceIndex] = match.faceBox;
}

// Only leaves a mark: work already queued still runs, and the job that finish posts to the main
// queue takes the mark away and drops the answer.
void LRFaceSchemeHandler::stop(TaskId task) {
  std::lock_guard guard(stoppedLock_);
  stoppedTasks_.insert(task);
}

void LRFaceSchemeHandler::start(TaskId task, const std::string& url, Responder respond) {
  const std::optional<SchemeUrl> parsed = SchemeUrl::parse(url);
  if (!parsed || parsed->host.empty()) return finish(task, respond, SchemeResponse::notFound());
  const std::vector<std::string> segments = parsed->segments();
  const std::string& host = parsed->host;
  if (host == "ui") {
    return onWorkPool(task, std::move(respond),
                      [segments](LRFaceSchemeHandler& self) { return self.serveUi(segments); });
  }
  // This route gets the whole URL because its path is in the query, which the segments do not
  // carry.
  if (host == "file") {
    return onWorkPool(task, std::move(respond), [url](LRFaceSchemeHandler& self) { return self.serveFile(url); });
  }
  const bool image = host == "thumb" || host == "orig" || host == "face";
  // A face needs a photo id and an index, the other image routes just the id; segments beyond
  // those are ignored.
  const std::size_t needed = host == "face" ? 2 : 1;
  if (!image || segments.size() < needed) return finish(task, respond, SchemeResponse::notFound());
  std::optional<FaceSearchPhotoInput> photo;
  {
    // The photo is copied under the lock, so the render job works on its own copy even if
    // registerPhotos replaces the entry meanwhile.
    std::lock_guard guard(photoLock_);
    if (auto it = photoById_.find(segments[0]); it != photoById_.end()) photo = it->second;
  }
  if (!photo) return finish(task, respond, SchemeResponse::notFound());
  if (host == "thumb") {
    return onWorkPool(task, std::move(respond),
                      [p = *photo](LRFaceSchemeHandler& self) { return self.renderThumb(p); });
  }
  if (host == "orig") {
    return onWorkPool(task, std::move(respond), [p = *photo](LRFaceSchemeHandler& self) { return self.renderOrig(p); });
  }
  // The parsed number, not the text, names the cache file, so "07" and "7" share one crop. A
  // negative index passes here and is left to the box lookup.
  const std::optional<std::int64_t> faceIndex = decimalInteger(segments[1]);
  if (!faceIndex) return finish(task, respond, SchemeResponse::notFound());
  onWorkPool(task, std::move(respond),
             [p = *photo, n = *faceIndex](LRFaceSchemeHandler& self) { return self.renderFace(p, n); });
}

void LRFaceSchemeHandler::onWorkPool(TaskId task, Responder respond,
                                     std::function<SchemeResponse(LRFaceSchemeHandler&)> work) {
  // The weak reference keeps queued work from prolonging the handler's life; once locked, it holds
  // the handler until the work is done.
  executors_.workPool([weak = weak_from_this(), task, respond = std::move(respond), work = std::move(work)] {
    const std::shared_ptr<LRFaceSchemeHandler> self = weak.lock();
    if (!self) return;  // the window is gone: nobody to answer
    self->finish(task, respond, work(*self));
  });
}

void LRFaceSchemeHandler::finish(TaskId task, const Responder& respond, SchemeResponse response) {
  // Always through the main queue, also from the main thread: a stop notice that WebKit sends
  // meanwhile is then seen before the answer.
  executors_.mainQueue([weak = weak_from_this(), task, respond, response = std::move(response)] {
    const std::shared_ptr<LRFaceSchemeHandler> self = weak.lock();
    if (!self) return;
    {
      // Testing and clearing the mark is one step under the lock. The block ends before respond is
      // called, so a responder that calls stop does not deadlock on this non-recursive mutex.
      std::lock_guard guard(self->stoppedLock_);
      if (self->stoppedTasks_.erase(task) > 0) return;
    }
    respond(response);
  });
}

SchemeResponse LRFaceSchemeHandler::serveUi(const std::vector<std::string>& segments) const {
  std::string relative;
  for (const std::string& segment : segments) {
    // C file calls end a path at its first NUL, so a name holding one could be checked as one path
    // and opened as another.
    if (segment.find('\0') != std::string::npos) return SchemeResponse::notFound();
    if (!relative.empty()) relative += "/";
    relative += segment;
  }
  if (relative.empty()) relative = "index.html";
  const std::filesystem::path uiRoot = standardizedPath(std::filesystem::absolute(folders_.uiDirectory));
  const std::filesystem::path wanted = standardizedPath(uiRoot / relative);
  // The joined path must lie in the page folder, and containedRealPath must accept it too; the
  // path that call returns is the one read.
  if (!isInsideFolder(wanted, uiRoot)) return SchemeResponse::notFound();
  const std::optional<std::filesystem::path> real = containedRealPath(wanted.string(), {uiRoot});
  if (!real) return SchemeResponse::notFound();
  std::optional<std::string> bytes = readCapped(*real);
  if (!bytes) return SchemeResponse::notFound();
  // The type follows the requested name, not the resolved path's.
  return SchemeResponse::ok(mimeTypeFor(wanted), std::move(*bytes));
}

// Answers 400 when the URL gives no usable "path" value, and 404 when the path is refused or
// cannot be read.
SchemeResponse LRFaceSchemeHandler::serveFile(const std::string& url) const {
  const std::optional<SchemeUrl> parsed = SchemeUrl::parse(url);
  if (!parsed) return SchemeResponse::badRequest();
  std::optional<std::string> value;
  bool named = false;
  // The first "path" item decides, even if it has no value; later ones are ignored.
  for (const auto& [name, itemValue] : parsed->queryItems()) {
    if (name == "path") {
      named = true;
      value = itemValue;
      break;
    }
  }
  if (!named || !value) return SchemeResponse::badRequest();
  const std::optional<std::filesystem::path> real = containedRealPath(*value, folders_.allowedFileRoots);
  if (!real) return SchemeResponse::notFound();
  std::optional<std::string> bytes = readCapped(*real);
  if (!bytes) return SchemeResponse::notFound();
  return SchemeResponse::ok("image/jpeg", std::move(*bytes));
}

// The cache name depends on the photo's path alone, so a hit is answered without opening the
// photo. New size or quality constants therefore do not alter thumbnails already on disk.
SchemeResponse LRFaceSchemeHandler::renderThumb(const FaceSearchPhotoInput& photo) const {
  const std::filesystem::path cacheFile = folders_.thumbCacheDir / thumbFileName(photo.path);
  if (std::optional<std::string> cached = readCapped(cacheFile)) return SchemeResponse::ok("image/jpeg", std::move(*cached));
  const std::optional<Image> image = loadPhoto(photo.path, thumbMaxSide);
  if (!image) return SchemeResponse::notFound();
  std::optional<std::string> jpeg = FaceEmbedder::encodeJPEG(*image, thumbMaxSide, thumbQuality);
  if (!jpeg) return SchemeResponse::notFound();
  // Must come before the return, which moves the bytes out of jpeg.
  writeCacheFile(cacheFile, *jpeg);
  return SchemeResponse::ok("image/jpeg", std::move(*jpeg));
}

SchemeResponse LRFaceSchemeHandler::renderOrig(const FaceSearchPhotoInput& photo) const {
  const std::optional<Image> image = loadPhoto(photo.path, origMaxSide);
  if (!image) return SchemeResponse::notFound();
  std::optional<std::string> jpeg = FaceEmbedder::encodeJPEG(*image, origMaxSide, origQuality);
  if (!jpeg) return SchemeResponse::notFound();
  return SchemeResponse::ok("image/jpeg", std::move(*jpeg));
}

// The cache is asked before the boxes, so a crop made by an earlier run can be shown before any
// search has reported that face.
SchemeResponse LRFaceSchemeHandler::renderFace(const FaceSearchPhotoInput& photo, std::int64_t faceIndex) const {
  const std::filesystem::path cacheFile = folders_.thumbCacheDir / faceFileName(photo.path, faceIndex);
  if (std::optional<std::string> cached = readCapped(cacheFile)) return SchemeResponse::ok("image/jpeg", std::move(*cached));
  std::optional<NormalizedFaceBox> box;
  {
    std::lock_guard guard(faceBoxLock_);
    if (auto photoIt = faceBoxesByPhoto_.find(photo.id); photoIt != faceBoxesByPhoto_.end()) {
      if (auto boxIt = photoIt->second.find(faceIndex); boxIt != photoIt->second.end()) box = boxIt->second;
    }
  }
  if (!box) return SchemeResponse::notFound();
  // The 160 px limit applies to the crop, not to this load: a face spanning a tenth of a 1200 px
  // side still has 120 px to draw from.
  const std::optional<Image> image = loadPhoto(photo.path, faceLoadSize);
  if (!image) return SchemeResponse::notFound();
  std::optional<std::string> jpeg =
      FaceEmbedder::cropFaceJPEG(*image, *box, faceRadiusMultiplier, faceMaxSide, faceQuality);
  if (!jpeg) return SchemeResponse::notFound();
  writeCacheFile(cacheFile, *jpeg);
  return SchemeResponse::ok("image/jpeg", std::move(*jpeg));
}

std::string LRFaceSchemeHandler::hashKey(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // The cast matters where char is signed: a byte above 127 would otherwise extend its sign into
    // the upper bits and give another key. XOR before multiply is what makes this FNV-1a; any
    // change here orphans the cached files.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Runs at least once, so a hash of 0 gives "0". Digits come out lowest first and are reversed at
  // the end: 71 yields "z" then "1", returned as "1z".
  do {
    out.push_back(digits[hash % 36]);
    hash /= 36;
  } while (hash != 0);
  return {out.rbegin(), out.rend()};
}

std::string LRFaceSchemeHandler::thumbFileName(const std::string& photoPath) { return "th_" + hashKey(photoPath) + ".jpg"; }

// Base 36 has no underscore, so key and index cannot run together.
std::string LRFaceSchemeHandler::faceFileName(const std::string& photoPath, std::int64_t faceIndex) {
  return "fc_" + hashKey(photoPath) + "_" + std::to_string(faceIndex) + ".jpg";
}

// "Page.HTML" gives "html"; a name without an extension falls through to the generic binary type.
// The unsigned char parameter keeps tolower defined for bytes above 127.
std::string LRFaceSchemeHandler::mimeTypeFor(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "js") return "application/javascript; charset=utf-8";
  if (extension == "png") return "image/png";
  if (extension == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace veltrim
