#pragma once
// Replacing the installed bundle's items by a package's, all or none: every new item is copied
// beside the one it replaces first, then each pair is swapped in one rename, and the old items are
// deleted only once every swap has succeeded. A failure on the way puts back what was swapped, so
// the bundle is never left half old, half new (the tool that runs the update is one of its items).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace veltrim {

struct BundleItem {
  std::filesystem::path source;  ///< in the unpacked package
  std::filesystem::path target;  ///< in the installed bundle
};

/// The items of `bundle` that replace those of `pluginDir`, in the order they are swapped: the
/// top level's items but "Resources" in name order, then those of "Resources". Names beginning
/// with "." are skipped; a folder named "bin" gives its items one by one, so installed files that
/// the package lacks stay, as do the items of the installed "Resources" that it lacks. Throws
/// std::filesystem::filesystem_error when a folder cannot be listed.
std::vector<BundleItem> planBundleItems(const std::filesystem::path& bundle, const std::filesystem::path& pluginDir);

struct BundleInstallOptions {
  /// Swap by renameat2's RENAME_EXCHANGE (the old item stays reachable under the staging name).
  /// Without it, or on a file system without it, the old item is renamed aside and the new one
  /// renamed in.
  bool exchange = true;
  /// Called before swap number `index` (from 0); a throw there is treated as a failed swap.
  std::function<void(std::size_t index, const std::filesystem::path& target)> beforeSwap;
};

/// Installs `items`: creates the targets' folders, copies each source to "." + name + ".tmp_" +
/// 8 random characters beside its target (links copied as links), swaps them in, then deletes
/// the old items. Any failure restores every target swapped so far, removes the staging copies and
/// the folders made for them, and is rethrown (std::filesystem::filesystem_error for the file
/// system's).
void installBundleItems(const std::vector<BundleItem>& items, const BundleInstallOptions& options = {});

}  // namespace veltrim
