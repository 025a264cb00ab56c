#pragma once
// The settings of one folder export; the defaults are the export's when its caller gives none.
#include <tuple>

#include "facesearch/ExistingFolderPolicy.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct BatchExportOptions {
  bool alwaysCreateSubfolders = true;  ///< false: a single group goes straight into the destination
  ExistingFolderPolicy existingFolderPolicy = ExistingFolderPolicy::skipExistingFolder;
  bool includeReferencePhotos = true;
  bool includePairedRaw = true;  ///< also copy the RAW file sharing its name with each JPEG

  static constexpr auto jsonFields() {
    using O = BatchExportOptions;
    return std::tuple{json::field("alwaysCreateSubfolders", &O::alwaysCreateSubfolders),
                      json::field("existingFolderPolicy", &O::existingFolderPolicy),
                      json::field("includeReferencePhotos", &O::includeReferencePhotos),
                      json::field("includePairedRaw", &O::includePairedRaw)};
  }
};

}  // namespace veltrim
