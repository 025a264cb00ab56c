#pragma once
// Installs a release into the plug-in bundle "Veltrim.lrplugin" in place: chooses the quick-update
// or the full package, downloads it with progress, checks its SHA-256, unpacks it, checks the
// bundle it holds and swaps the bundle's items in (BundleInstaller).
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/AutoUpdateError.h"
#include "update/ReleaseUpdateInfo.h"

namespace veltrim::PluginAutoUpdater {

/// The compiled model folders whose presence under "Resources" allows the quick-update package.
inline constexpr std::array<std::string_view, 6> requiredModelNames{
    "FaceRecognizer.mlmodelc",      "SportsDetector.mlmodelc", "SportsPose.mlmodelc",
    "FaceMeshBlendshapes.mlmodelc", "EyeStateOCEC.mlmodelc",   "FaceExpression.mlmodelc"};

struct DownloadTarget {
  std::string url;
  std::string sha256;  ///< trimmed and lower-cased, 64 characters
  bool isPatch = false;
  bool operator==(const DownloadTarget&) const = default;
};

struct InstallResult {
  std::string version;  ///< the release's latestVersion, as given
  bool wasPatch = false;
};

/// A progress text and percent (0..100); called on the caller's thread, never two at once, and
/// the percents never fall.
using ProgressCallback = std::function<void(const std::string& text, int percent)>;
using PercentCallback = std::function<void(int percent)>;

/// Installs `release` into `into` (absent: resolveCurrentPluginDirectory()). Throws
/// AutoUpdateError (missingPluginDirectory and noDownloadURL before any transfer) and the file
/// system's errors; the downloaded package and every unpacked item are removed however it ends.
InstallResult downloadAndInstall(const ReleaseUpdateInfo& release, const std::optional<std::filesystem::path>& into,
                                 const ProgressCallback& onProgress);

/// The bundle two levels above the running tool (links resolved) when its extension is
/// "lrplugin" and it holds "Info.lua"; else "Veltrim.lrplugin" in the working folder when it
/// holds "Info.lua"; else nothing.
std::optional<std::filesystem::path> resolveCurrentPluginDirectory();

/// The quick-update package when the release allows it, its address (https, or http to this
/// machine) and 64-character digest are given and every required model is installed; else the
/// full package on the same terms; else nothing.
std::optional<DownloadTarget> selectDownloadTarget(const ReleaseUpdateInfo& release,
                                                   const std::filesystem::path& pluginDir);

/// True when every folder of requiredModelNames under `pluginDir`/"Resources" holds
/// "model.onnx", the file the model lookup loads.
bool hasAllCoreMLModels(const std::filesystem::path& pluginDir);

/// Downloads `url` to `destination` (60 s without data or 600 s in all end it). Percents go to
/// `onPercent` only when the answer gave its size, only at multiples of 4 and each once.
/// Throws AutoUpdateError::downloadFailed ("HTTP " + status, or the transfer's description).
void downloadFileWithProgress(const std::string& url, const std::filesystem::path& destination,
                              const PercentCallback& onPercent);

/// The file's SHA-256 as 64 lower-case hexadecimal digits; throws when it cannot be read.
std::string sha256Hex(const std::filesystem::path& file);

/// Verifies `zipFile` against `expectedSHA256` (trimmed, case ignored), unpacks it, finds and
/// checks its bundle and installs it into `pluginDir`, reporting 82, 88, 94 and 100. Nothing
/// of `pluginDir` changes unless the whole installation succeeds.
void applyVerifiedArchive(const std::filesystem::path& zipFile, const std::string& expectedSHA256,
                          const std::filesystem::path& pluginDir, const ProgressCallback& onProgress);

/// "Veltrim.lrplugin" directly in `folder`, else the first one met by a walk in name order that
/// skips hidden items and "__MACOSX"; nothing when there is none.
std::optional<std::filesystem::path> locateLrPluginBundle(const std::filesystem::path& folder);

/// The first item whose extension is "dmg" in any case, walked as locateLrPluginBundle walks.
std::optional<std::filesystem::path> locateDMGFile(const std::filesystem::path& folder);

}  // namespace veltrim::PluginAutoUpdater
