#include "platform/fs/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace veltrim::fs {

namespace {

namespace stdfs = std::filesystem;

std::string reason(int err) { return std::strerror(err); }

[[noreturn]] void failWrite(const std::string& path, const std::string& why) {
  throw FileError("cannot write '" + path + "': " + why);
}

// The current umask, without changing it for other threads for longer than the call.
mode_t currentUmask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A descriptor the caller handed us may be non-blocking: wait until it takes more.
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Holds SIGPIPE back in this thread for a write to a FIFO or pipe: a reader that goes away must
// fail the write with EPIPE, not end the whole process.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    if (!wasPending_) {
      // Discard the SIGPIPE our own write raised before it can be delivered on unblocking.
      const timespec now{};
      while (::sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t before_{};
  bool wasPending_ = false;
};

// The number of this process's descriptor that `path` names (/proc/<pid>/fd/N or a thread's
// /proc/<pid>/task/<tid>/fd/N; /dev/stdout and /dev/fd/N lead there), or -1.
int ownDescriptor(const stdfs::path& path) {
  const std::string number = path.filename().string();
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  std::error_code ec;
  const std::string folder = stdfs::canonical(path.parent_path(), ec).string();
  if (ec) return -1;
  const std::string own = "/proc/" + std::to_string(::getpid());
  const std::string task = own + "/task/";
  bool ours = folder == own + "/fd";
  if (!ours && folder.starts_with(task) && folder.ends_with("/fd") && folder.size() > task.size() + 3) {
    const std::string tid = folder.substr(task.size(), folder.size() - task.size() - 3);
    ours = tid.find_first_not_of("0123456789") == std::string::npos;
  }
  return ours ? std::stoi(number) : -1;
}

enum class Route { replace, direct, ownDescriptor, refuse };

struct Target {
  Route route = Route::replace;
  mode_t mode = 0;      ///< of the new file, when replaced
  int descriptor = -1;  ///< for Route::ownDescriptor
  /// The owner and group of the regular file being replaced: a run as root (a helper started with
  /// sudo) must not leave the user's response or cache owned by root, unreadable to its user.
  std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt;
};

Target classify(const std::string& path) {
  struct stat st {};
  // Absent, or not reachable: the temporary's creation then reports why.
  if (::lstat(path.c_str(), &st) != 0) return {Route::replace, newFileMode()};
  if (S_ISREG(st.st_mode))
    return {Route::replace, static_cast<mode_t>(st.st_mode & 0777), -1, std::pair{st.st_uid, st.st_gid}};
  if (S_ISLNK(st.st_mode)) {
    stdfs::path hop(path);
    for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit on links in a row
      if (const int fd = ownDescriptor(hop); fd >= 0) return {Route::ownDescriptor, 0, fd};
      struct stat link {};
      if (::lstat(hop.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
      std::vector<char> text(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 2);
      const ssize_t n = ::readlink(hop.c_str(), text.data(), text.size());
      if (n < 0 || static_cast<std::size_t>(n) >= text.size()) break;
      const stdfs::path next(std::string(text.data(), static_cast<std::size_t>(n)));
      hop = next.is_absolute() ? next : hop.parent_path() / next;
    }
    // A link to a regular file, a folder or nothing is replaced itself, never followed.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
      return {Route::replace, newFileMode()};
  }
  // Writing a response over a disk's first blocks is never what was meant.
  if (S_ISBLK(st.st_mode)) return {Route::refuse, 0};
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return {Route::direct, 0};
  return {Route::replace, newFileMode()};  // a folder: the rename fails and says so
}

// Writes into the device or FIFO that is already there. Returns false when it turned out to be a
// regular file or a folder after all (swapped since it was examined): the caller replaces it
// instead of writing through a link.
bool writeDirectly(const std::string& path, std::string_view bytes) {
  // O_NONBLOCK: opening a FIFO that no process reads fails with ENXIO instead of waiting for ever.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0) {
      if (S_ISFIFO(st.st_mode)) failWrite(path, "no process is reading from the FIFO");
      if (S_ISSOCK(st.st_mode)) failWrite(path, "it is a socket, not a file");
    }
    failWrite(path, reason(err));
  }
  auto abandon = [&](const std::string& why) {
    ::close(fd);
    failWrite(path, why);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) abandon(reason(errno));
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (S_ISBLK(st.st_mode)) abandon("it is a block device");
  // From here on a slow reader slows the write down, as it would any writer of a pipe.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) abandon(reason(errno));
  {
    SigpipeHeld held;
    if (!writeAll(fd, bytes)) {
      const int err = errno;
      abandon(err == EPIPE ? "the reader closed the FIFO before the end" : reason(err));
    }
  }
  // A FIFO or a device has nothing to sync.
  if (::close(fd) != 0) failWrite(path, reason(errno));
  return true;
}

// Writes to one of this process's descriptors as it stands: its offset, its append mode, its
// pipe, as a shell's >&N would. Nothing is opened, truncated or replaced.
void writeToDescriptor(const std::string& path, int descriptor, std::string_view bytes) {
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) failWrite(path, reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISBLK(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    failWrite(path, S_ISBLK(st.st_mode) ? "it is a block device" : reason(err));
  }
  bool written = false;
  int err = 0;
  {
    SigpipeHeld held;
    written = writeAll(fd, bytes);
    err = errno;
  }
  ::close(fd);
  if (!written) failWrite(path, err == EPIPE ? "the reader closed the pipe before the end" : reason(err));
}

// The temporaries of one target share a prefix made from a hash of its file name, so that a
// 255-byte name still leaves room and a writer's leftovers are recognisable without the name.
std::string temporaryPrefix(const std::string& fileName) {
  std::uint32_t hash = 2166136261u;  // FNV-1a: stable across builds and runs, unlike std::hash
  for (unsigned char c : fileName) {
    hash ^= c;
    hash *= 16777619u;
  }
  char text[16];
  std::snprintf(text, sizeof text, ".vt%08x.", static_cast<unsigned>(hash));
  return text;
}

constexpr std::size_t kRandomLength = 6;  // what mkostemp fills in
// A writer takes well under this from creating its temporary to renaming it; an older one was
// left by a writer that was killed.
constexpr time_t kLeftoverAge = 60;

void removeLeftovers(const stdfs::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;  // the temporary's creation reports an unusable folder
  const int dirFd = ::dirfd(dir);
  const time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kRandomLength || !name.starts_with(prefix)) continue;
    const std::string_view random = name.substr(prefix.size());
    bool ours = true;
    for (char c : random) ours = ours && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    struct stat st {};
    if (!ours || ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtim.tv_sec > now - kLeftoverAge) continue;
    ::unlinkat(dirFd, entry->d_name, 0);  // clean-up only: one that cannot be removed stays, harmless
  }
  ::closedir(dir);
}

void replaceAtomically(const std::string& path, std::string_view bytes, const Target& target) {
  const stdfs::path targetPath(path);
  const stdfs::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : stdfs::path(".");
  const std::string prefix = temporaryPrefix(targetPath.filename().string());
  removeLeftovers(folder, prefix);

  const std::string pattern = (folder / (prefix + std::string(kRandomLength, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) failWrite(path, reason(errno));
  const std::string temp(name.data());

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());  // clean-up of our own temporary file; nothing to report beyond err
    failWrite(path, reason(err));
  };

  // Only root can give a file away; anyone else's replacement is theirs, as any new file would be.
  if (target.owner && (target.owner->first != ::geteuid() || target.owner->second != ::getegid()))
    if (::fchown(fd, target.owner->first, target.owner->second) != 0 && errno != EPERM) abandon(errno);
  // mkostemp creates 0600; the file keeps the mode of the one it replaces (after the owner change,
  // which may clear mode bits).
  if (::fchmod(fd, target.mode) != 0) abandon(errno);
  if (!writeAll(fd, bytes)) abandon(errno);
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    failWrite(path, reason(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    failWrite(path, reason(err));
  }
  // Make the rename itself durable; a folder that cannot be synced still holds the new file.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  Target target = classify(path);
  switch (target.route) {
    case Route::refuse:
      failWrite(path, "it is a block device");
    case Route::ownDescriptor:
      writeToDescriptor(path, target.descriptor, bytes);
      return;
    case Route::direct:
      if (writeDirectly(path, bytes)) return;
      target.mode = newFileMode();
      break;
    case Route::replace:
      break;
  }
  replaceAtomically(path, bytes, target);
}

std::string readWholeFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is then refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot read '" + path + "': " + reason(errno));
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    throw FileError("cannot read '" + path + "': " + why);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(reason(errno));
  if (S_ISDIR(st.st_mode)) refuse(reason(EISDIR));
  if (!S_ISREG(st.st_mode)) refuse("it is not a regular file");
  const std::string tooLarge = "the file is larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) refuse(tooLarge);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      refuse(reason(errno));
    }
    if (n == 0) break;
    // The file may still grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) refuse(tooLarge);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace veltrim::fs
