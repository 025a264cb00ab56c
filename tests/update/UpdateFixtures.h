#pragma once
// Installed bundles and update packages made at test time, and a fingerprint of a whole tree to
// show that a failed update changed nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "update/PluginAutoUpdater.h"

namespace veltrim::testing {

/// An executable of this machine (the system's "true") followed by `marker`, so that the old and
/// the new tool differ.
std::string nativeTool(const std::string& marker);

/// The installed plug-in: "Info.lua", "bin/veltrim-cli", "bin/exiftool-helper", every required
/// model folder with "model.onnx", "Resources/FaceWindowUI/index.html"; each file says "old".
void makeInstalledBundle(const std::filesystem::path& pluginDir);

struct PackageContents {
  bool withModels = true;    ///< the six model folders, with "model.onnx" saying "new"
  bool withTool = true;      ///< "bin/veltrim-cli"
  std::string tool;          ///< its bytes (empty: nativeTool("new"))
  bool withHidden = true;    ///< ".DS_Store" at the top and in "Resources"
};

/// A package's bundle folder named "Veltrim.lrplugin" in `parent`; each file says "new".
std::filesystem::path makePackageBundle(const std::filesystem::path& parent, const PackageContents& contents = {});

/// Every item under `root` (its relative path, kind, permission bits, contents' digest or link
/// target) in one text: equal fingerprints, equal trees.
std::string treeFingerprint(const std::filesystem::path& root);

/// Items of `folder` whose names begin with "vt_upd_".
std::vector<std::string> updateLeftovers(const std::filesystem::path& folder);

}  // namespace veltrim::testing
