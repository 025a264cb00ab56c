#include "facesearch/BatchFolderExporter.h"

#include <set>
#include <system_error>

#include "facesearch/FileNameParts.h"
#include "facesearch/PathComponents.h"
#include "platform/fs/FileCopy.h"
#include "platform/text/UnicodeText.h"

namespace veltrim::BatchFolderExporter {

namespace fsys = std::filesystem;

namespace {

constexpr const char* kFallbackName = "Chon";

// Target names are compared lower-cased, so that the folder also holds them apart on a volume
// that ignores letter case (IMG_1.JPG and img_1.jpg are one name there).
std::string nameKey(std::string_view name) { return text::lowercased(name); }

// Absolute, with "." and ".." resolved by the text alone, without a trailing slash: two spellings
// of one photo in a group are one source.
std::string standardized(const std::string& path) {
  std::error_code ignored;  // without a working directory the path stays relative, as given
  fsys::path p = fsys::absolute(fsys::path(path), ignored);
  if (p.empty()) p = path;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool existsFollowingLinks(const std::string& path) {
  std::error_code unknown;  // what cannot be examined is treated as absent
  return fsys::exists(fsys::path(path), unknown);
}

// Anything at the path, a dangling link included: never overwritten, never renamed around. A
// path that cannot be examined is tried, so that the copy's failure says why.
bool occupied(const fsys::path& path) {
  std::error_code unknown;
  const fsys::file_type type = fsys::symlink_status(path, unknown).type();
  return type != fsys::file_type::not_found && type != fsys::file_type::none;
}

// A folder with any entry whose name does not start with "."; a listing that fails counts as empty.
bool holdsVisibleEntries(const fsys::path& folder) {
  std::error_code error;
  if (!fsys::is_directory(folder, error)) return false;
  fsys::directory_iterator it(folder, error);
  if (error) return false;
  for (const fsys::directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') return true;
  }
  return false;
}

// The first of stem_2.ext, stem_3.ext, ... not yet used in the group (letter case ignored).
std::string unusedName(const std::string& name, const std::set<std::string>& used) {
  if (!used.contains(nameKey(name))) return name;
  const FileNameParts parts = splitFileName(name);
  for (long i = 2;; ++i) {
    std::string candidate = parts.stem + "_" + std::to_string(i);
    if (!parts.extension.empty()) candidate += "." + parts.extension;
    if (!used.contains(nameKey(candidate))) return candidate;
  }
}

struct Export {
  const BatchExportOptions& options;
  const CancelTest& shouldCancel;
  BatchExportResult result;

  bool cancelNow() {
    if (shouldCancel && shouldCancel()) result.cancelled = true;
    return result.cancelled;
  }

  void copyOne(const std::string& source, const fsys::path& target, const std::string& errorPrefix) {
    if (occupied(target)) {
      ++result.filesSkipped;
      return;
    }
    const fs::CopyResult copy = fs::copyFileWithoutReplacing(source, target.string());
    switch (copy.outcome) {
      case fs::CopyResult::Outcome::copied:
        ++result.copied;
        break;
      case fs::CopyResult::Outcome::targetExists:  // appeared since the look above: left alone all the same
        ++result.filesSkipped;
        break;
      case fs::CopyResult::Outcome::failed:
        result.errors.push_back(errorPrefix + copy.reason);
        break;
    }
  }

  // Copies the group's sources into `folder`; returns after the group's last file or a cancel.
  void copyGroup(const BatchExportGroup& group, const fsys::path& folder, const std::string& name) {
    std::vector<std::string> listed = group.paths;
    if (options.includeReferencePhotos) listed.insert(listed.end(), group.referencePaths.begin(), group.referencePaths.end());
    std::set<std::string> taken;
    std::vector<std::string> sources;
    for (const std::string& path : listed) {
      std::string source = standardized(path);
      if (taken.contains(source) || !existsFollowingLinks(source)) continue;
      taken.insert(source);
      sources.push_back(std::move(source));
    }
    std::set<std::string> used;
    // A RAW twin that is also listed later as a source is the same file: exported once.
    std::set<std::string> twins;
    for (const std::string& source : sources) {
      if (cancelNow()) return;
      if (twins.contains(source)) continue;
      const std::string sourceName = lastPathComponent(source);
      const std::string targetName = unusedName(sourceName, used);
      used.insert(nameKey(targetName));
      copyOne(source, folder / targetName, "Lỗi chép '" + sourceName + "' vào '" + name + "': ");

      const FileNameParts sourceParts = splitFileName(sourceName);
      const std::string lowerExtension = nameKey(sourceParts.extension);
      if (!options.includePairedRaw || (lowerExtension != "jpg" && lowerExtension != "jpeg")) continue;
      const std::string base = source.substr(0, source.size() - sourceParts.extension.size() - 1);
      for (std::string_view extension : pairedRawExtensions) {
        const std::string twin = base + "." + std::string(extension);
        if (!existsFollowingLinks(twin)) continue;
        const std::string twinName = splitFileName(targetName).stem + "." + std::string(extension);
        // The twin's name is taken in the folder now: a later photo of that name gets another.
        used.insert(nameKey(twinName));
        twins.insert(standardized(twin));
        copyOne(twin, folder / twinName, "Lỗi chép RAW '" + lastPathComponent(twin) + "': ");
        break;
      }
    }
  }
};

}  // namespace

std::string sanitizeFolderName(std::string_view personName) {
  std::string name;
  name.reserve(personName.size());
  for (char c : personName) {
    if (c == '\0') continue;
    name.push_back(c == '/' || c == ':' ? '-' : c);
  }
  name = text::trimmed(name);
  if (name.find_first_not_of('.') == std::string::npos) return kFallbackName;
  return name;
}

BatchExportResult exportGroups(const std::vector<BatchExportGroup>& groups, const fsys::path& destination,
                               const BatchExportOptions& options, const CancelTest& shouldCancel,
                               const Progress& onProgress) {
  Export run{options, shouldCancel, {}};
  std::string destPath = destination.string();
  while (destPath.size() > 1 && destPath.back() == '/') destPath.pop_back();
  run.result.destPath = destPath;
  run.result.destFolder = lastPathComponent(destPath);

  std::error_code ignored;  // a destination that cannot be made shows up as each group's folder error
  fsys::create_directories(destination, ignored);

  const bool subfolders = groups.size() != 1 || options.alwaysCreateSubfolders;
  const auto total = static_cast<std::int64_t>(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (run.cancelNow()) break;
    const std::int64_t done = static_cast<std::int64_t>(i) + 1;
    const std::string name = sanitizeFolderName(groups[i].personName);
    const fsys::path folder = subfolders ? destination / name : destination;
    auto report = [&] {
      if (onProgress) onProgress(done, total, name, run.result.copied);
    };

    if (subfolders && options.existingFolderPolicy == ExistingFolderPolicy::skipExistingFolder &&
        holdsVisibleEntries(folder)) {
      ++run.result.foldersSkipped;
      report();
      continue;
    }
    std::error_code error;
    fsys::create_directories(folder, error);
    if (!error && !fsys::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
      run.result.errors.push_back("Không tạo được thư mục '" + name + "': " + error.message());
      report();
      continue;
    }
    if (subfolders) ++run.result.foldersCreated;

    run.copyGroup(groups[i], folder, name);
    report();
    if (run.result.cancelled) break;
  }
  return std::move(run.result);
}

}  // namespace veltrim::BatchFolderExporter
