#include "update/PluginAutoUpdater.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <vector>

#include "platform/archive/Unpack.h"
#include "platform/bundle/AppConstants.h"
#include "platform/crypto/RandomId.h"
#include "platform/crypto/Sha256.h"
#include "platform/fs/Folders.h"
#include "platform/net/Http.h"
#include "update/BundleInstaller.h"
#include "update/TextTrim.h"
#include "update/ToolFormat.h"

namespace veltrim::PluginAutoUpdater {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kBundleName = "Veltrim.lrplugin";

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isThere(const stdfs::path& p) {
  std::error_code ec;  // an item that cannot be examined counts as missing
  return stdfs::exists(p, ec);
}

void report(const ProgressCallback& onProgress, const std::string& text, int percent) {
  if (onProgress) onProgress(text, percent);
}

/// Removes an item when it goes out of scope, whatever the way out.
class RemoveAtEnd {
 public:
  explicit RemoveAtEnd(stdfs::path p) : path_(std::move(p)) {}
  ~RemoveAtEnd() {
    if (path_.empty()) return;
    std::error_code ignored;  // a temporary item left behind is only clutter in the temporary folder
    stdfs::remove_all(path_, ignored);
  }
  RemoveAtEnd(const RemoveAtEnd&) = delete;
  RemoveAtEnd& operator=(const RemoveAtEnd&) = delete;

 private:
  stdfs::path path_;
};

template <class Match>
std::optional<stdfs::path> walkFor(const stdfs::path& folder, const Match& matches) {
  std::vector<stdfs::path> children;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Hidden items and the resource-fork copies of a Mac archive never hold the bundle.
    if (name.rfind('.', 0) == 0 || name == "__MACOSX") continue;
    children.push_back(it->path());
  }
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    if (matches(child)) return child;
    if (stdfs::symlink_status(child, ec).type() == stdfs::file_type::directory) {
      if (auto found = walkFor(child, matches)) return found;
    }
  }
  return std::nullopt;
}

/// A link inside the bundle must resolve inside it: once installed, one leading out of it would
/// point the plug-in at whatever lies beside it. Resolved for real, link by link: a chain such as
/// "x" -> "y/.." with "y" -> "." looks inside when read as text.
bool linksStayInside(const stdfs::path& bundle) {
  std::error_code ec;
  const stdfs::path root = stdfs::canonical(bundle, ec);
  if (ec) return false;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const stdfs::path target = stdfs::read_symlink(it->path(), ec);
    if (ec || target.is_absolute()) return false;
    // Resolved from the link's folder: a dangling link's own name would not be followed.
    const stdfs::path resolved = stdfs::weakly_canonical(it->path().parent_path() / target, ec);
    if (ec) return false;  // a loop of links, or one that cannot be followed
    const stdfs::path inside = resolved.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") return false;
  }
  return !ec;
}

bool isInstallableBundle(const stdfs::path& bundle) {
  if (!isThere(bundle / "Info.lua") || !isThere(bundle / "bin" / "veltrim-cli")) return false;
  // A package for another platform would leave a tool that cannot start, and so no way to update
  // again: refused before anything installed is touched.
  std::error_code ec;
  if (stdfs::symlink_status(bundle / "bin" / "veltrim-cli", ec).type() != stdfs::file_type::regular) return false;
  return isExecutableForThisMachine(bundle / "bin" / "veltrim-cli") && linksStayInside(bundle);
}

void makeExecutable(const stdfs::path& tool) {
  std::error_code ignored;  // a tool that stays without its mode fails to start, reported then
  stdfs::permissions(tool, static_cast<stdfs::perms>(0755), stdfs::perm_options::replace, ignored);
}

}  // namespace

InstallResult downloadAndInstall(const ReleaseUpdateInfo& release, const std::optional<stdfs::path>& into,
                                 const ProgressCallback& onProgress) {
  const std::optional<stdfs::path> pluginDir = into ? into : resolveCurrentPluginDirectory();
  if (!pluginDir) throw AutoUpdateError::missingPluginDirectory();
  const std::optional<DownloadTarget> target = selectDownloadTarget(release, *pluginDir);
  if (!target) throw AutoUpdateError::noDownloadURL();

  const stdfs::path package = fs::temporaryDirectory() / ("vt_upd_" + crypto::randomUuidText() + ".zip");
  RemoveAtEnd removePackage(package);
  const std::string kind = target->isPatch ? "bản cập nhật nhanh" : "bộ cài đầy đủ";
  report(onProgress, "Đang kết nối tải " + kind + " v" + release.latestVersion + "…", 5);
  PercentCallback onPercent;
  if (onProgress) {
    onPercent = [&](int p) {
      onProgress("Đang tải " + kind + " v" + release.latestVersion + " (" + std::to_string(p) + "%)…",
                 5 + static_cast<int>(std::floor(0.75 * p)));
    };
  }
  downloadFileWithProgress(target->url, package, onPercent);
  applyVerifiedArchive(package, target->sha256, *pluginDir, onProgress);
  return {release.latestVersion, target->isPatch};
}

std::optional<stdfs::path> resolveCurrentPluginDirectory() {
  std::error_code ec;
  // The running executable itself, links resolved, rather than the name it was started by.
  const stdfs::path tool = stdfs::canonical("/proc/self/exe", ec);
  if (!ec) {
    const stdfs::path bundle = tool.parent_path().parent_path();
    if (bundle.extension() == ".lrplugin" && isThere(bundle / "Info.lua")) return bundle;
  }
  const stdfs::path here = stdfs::current_path(ec);
  if (!ec && isThere(here / kBundleName / "Info.lua")) return here / kBundleName;
  return std::nullopt;
}

std::optional<DownloadTarget> selectDownloadTarget(const ReleaseUpdateInfo& release, const stdfs::path& pluginDir) {
  const std::string patchUrl = trimmed(release.patchUrl);
  const std::string patchSha = lowered(trimmed(release.patchSha256));
  if (!release.requiresFull && !patchUrl.empty() && patchSha.size() == 64 && hasAllCoreMLModels(pluginDir) &&
      net::isPermittedUrl(patchUrl))
    return DownloadTarget{patchUrl, patchSha, true};
  const std::string fullUrl = trimmed(release.fullUrl);
  const std::string fullSha = lowered(trimmed(release.fullSha256));
  if (!fullUrl.empty() && fullSha.size() == 64 && net::isPermittedUrl(fullUrl)) return DownloadTarget{fullUrl, fullSha, false};
  return std::nullopt;
}

bool hasAllCoreMLModels(const stdfs::path& pluginDir) {
  return std::all_of(requiredModelNames.begin(), requiredModelNames.end(), [&](std::string_view name) {
    return isThere(pluginDir / "Resources" / std::string(name) / "model.onnx");
  });
}

void downloadFileWithProgress(const std::string& url, const stdfs::path& destination, const PercentCallback& onPercent) {
  net::Request request;
  request.url = url;
  request.userAgent = "KestivaTool/" + std::string(AppConstants::appVersion);
  request.idleTimeout = std::chrono::seconds(60);
  request.totalTimeout = std::chrono::seconds(600);
  int lastPct = -1;
  net::ProgressCallback progress;
  if (onPercent) {
    progress = [&](std::uint64_t written, std::uint64_t expected) {
      if (expected < 1) return;
      const double share = static_cast<double>(written) / static_cast<double>(expected) * 100.0;
      const int p = static_cast<int>(std::clamp(std::floor(share), 0.0, 100.0));
      if (p % 4 != 0 || p == lastPct) return;
      lastPct = p;
      onPercent(p);
    };
  }
  long status = 0;
  try {
    status = net::download(request, destination, progress);
  } catch (const net::NetError& e) {
    throw AutoUpdateError::downloadFailed(e.what());
  }
  if (status < 200 || status > 299) throw AutoUpdateError::downloadFailed("HTTP " + std::to_string(status));
}

std::string sha256Hex(const stdfs::path& file) { return crypto::sha256Hex(file); }

void applyVerifiedArchive(const stdfs::path& zipFile, const std::string& expectedSHA256, const stdfs::path& pluginDir,
                          const ProgressCallback& onProgress) {
  const std::string expected = lowered(trimmed(expectedSHA256));
  if (expected.size() != 64) throw AutoUpdateError::checksumMismatch(expected, "missing_expected_hash");
  report(onProgress, "Đang kiểm tra chữ ký SHA-256…", 82);
  const std::string actual = lowered(sha256Hex(zipFile));
  if (actual != expected) throw AutoUpdateError::checksumMismatch(expected, actual);

  const stdfs::path tmp = fs::temporaryDirectory();
  const stdfs::path unpackFolder = tmp / ("vt_upd_extract_" + crypto::randomUuidText());
  stdfs::create_directories(unpackFolder);
  RemoveAtEnd removeUnpacked(unpackFolder);
  report(onProgress, "Đang giải nén gói cập nhật…", 88);
  try {
    archive::extractZip(zipFile, unpackFolder);
  } catch (const archive::ArchiveError& e) {
    throw AutoUpdateError::unzipFailed(e.what());
  }

  std::optional<stdfs::path> bundle = locateLrPluginBundle(unpackFolder);
  std::optional<RemoveAtEnd> removeImageFiles;
  if (!bundle) {
    if (const std::optional<stdfs::path> image = locateDMGFile(unpackFolder)) {
      // The image's files are unpacked beside the package instead of mounting it: no mount on
      // this system needs privileges, and 7zz reads the image's file system itself.
      const stdfs::path imageFolder = tmp / ("vt_upd_dmg_" + crypto::randomUuidText());
      stdfs::create_directories(imageFolder);
      removeImageFiles.emplace(imageFolder);
      if (archive::extractDiskImage(*image, imageFolder)) {
        if (const std::optional<stdfs::path> inner = locateLrPluginBundle(imageFolder)) {
          const stdfs::path copy = unpackFolder / "FromDMG_Veltrim.lrplugin";
          stdfs::copy(*inner, copy, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
          bundle = copy;
        }
      }
    }
  }
  if (!bundle || !isInstallableBundle(*bundle)) throw AutoUpdateError::invalidArchiveStructure();
  // No quarantine attribute to remove here: that is a Mac download's mark.
  makeExecutable(*bundle / "bin" / "veltrim-cli");

  report(onProgress, "Đang cài đặt vào Veltrim.lrplugin…", 94);
  stdfs::create_directories(pluginDir);
  installBundleItems(planBundleItems(*bundle, pluginDir));
  makeExecutable(pluginDir / "bin" / "veltrim-cli");
  report(onProgress, "Cập nhật hoàn tất!", 100);
}

std::optional<stdfs::path> locateLrPluginBundle(const stdfs::path& folder) {
  if (std::error_code ec; stdfs::symlink_status(folder / kBundleName, ec).type() != stdfs::file_type::not_found)
    return folder / kBundleName;
  return walkFor(folder, [](const stdfs::path& p) { return p.filename() == kBundleName; });
}

std::optional<stdfs::path> locateDMGFile(const stdfs::path& folder) {
  return walkFor(folder, [](const stdfs::path& p) { return lowered(p.extension().string()) == ".dmg"; });
}

}  // namespace veltrim::PluginAutoUpdater
