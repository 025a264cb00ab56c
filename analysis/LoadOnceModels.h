#pragma once
// The models of one holder (the detector, the deep face models, the face embedder), found and
// loaded together at the first use, once for the holder's life, from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "analysis/LoadedModel.h"

namespace veltrim {

class LoadOnceModels {
 public:
  struct Entry {
    std::string folderName;
    std::string envKey;
    /// The input whose image constraint the holder feeds.
    std::string imageInput;
    ml::ModelConfiguration configuration{};
  };

  LoadOnceModels(ModelLocator locator, std::vector<Entry> entries);
  LoadOnceModels(const LoadOnceModels&) = delete;
  LoadOnceModels& operator=(const LoadOnceModels&) = delete;

  /// The models in the order of the entries, each absent when its folder is missing or does not
  /// load (the failure is on the process's list). Loads them at the first call.
  const std::vector<LoadedModel>& get() const;
  const LoadedModel& operator[](std::size_t entry) const { return get().at(entry); }

 private:
  ModelLocator locator_;
  std::vector<Entry> entries_;
  mutable std::once_flag once_;
  mutable std::vector<LoadedModel> models_;
};

}  // namespace veltrim
