#pragma once
// Copies the photos of face-search results into one folder per person under a destination folder
// (or into the destination itself for a single person without subfolders), with the person's
// reference photos and each JPEG's RAW twin when asked. It never overwrites or deletes: a file
// already there is counted and left alone. Failures of single folders and files become entries
// of the result's error list; the export itself never fails.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "facesearch/BatchExportGroup.h"
#include "facesearch/BatchExportOptions.h"
#include "facesearch/BatchExportResult.h"

namespace veltrim::BatchFolderExporter {

/// Tried in this order for the RAW file beside a JPEG; the first that exists is its twin.
inline constexpr std::array<std::string_view, 16> pairedRawExtensions{
    "nef", "NEF", "cr3", "CR3", "cr2", "CR2", "arw", "ARW", "dng", "DNG", "raf", "RAF", "orf", "ORF", "rw2", "RW2"};

/// Asked before each group and each source file; true stops the export.
using CancelTest = std::function<bool()>;
/// After each group that was not cancelled at its start: groups done (1-based), groups in total,
/// the group's folder name, files copied so far in the whole export.
using Progress = std::function<void(std::int64_t done, std::int64_t total, const std::string& folderName,
                                    std::int64_t copied)>;

/// The folder name of a person: "/" and ":" become "-", NUL characters go, white space and line
/// breaks at both ends go; an empty result, and one made only of dots ("." and ".." would name
/// the folder itself or its parent), becomes "Chon".
std::string sanitizeFolderName(std::string_view personName);

/// Runs on the caller's thread and calls `shouldCancel` and `onProgress` there. Never throws.
BatchExportResult exportGroups(const std::vector<BatchExportGroup>& groups, const std::filesystem::path& destination,
                               const BatchExportOptions& options = {}, const CancelTest& shouldCancel = {},
                               const Progress& onProgress = {});

}  // namespace veltrim::BatchFolderExporter
