#pragma once
// The models of one holder (the detector, the deep face models, the face embedder), found and
// loaded together under the holder's lock at the first use, from any thread. How often a failure
// is tried again is the holder's policy: the analyses' detectors try once for the holder's life
// (a missing model then reads as nothing found), the face embedder until its model has loaded
// (each caller hears why it has none).
#include <atomic>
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
    /// The input whose image constraint the holder feeds; empty: the model's first input.
    std::string imageInput;
    ml::ModelConfiguration configuration{};
  };

  enum class Policy {
    /// One attempt: a model whose folder is missing or does not load stays absent for the
    /// holder's life, its failure on the process's list. `get` never throws.
    oneAttempt,
    /// Attempts until every model has loaded: a failed attempt keeps nothing and throws to its
    /// caller (the locator's own error, ml::ModelLoadError for a folder not found or a model that
    /// does not load), so the next call searches and loads again; the first success stays.
    untilLoaded,
  };

  LoadOnceModels(ModelLocator locator, std::vector<Entry> entries, Policy policy = Policy::oneAttempt);
  LoadOnceModels(const LoadOnceModels&) = delete;
  LoadOnceModels& operator=(const LoadOnceModels&) = delete;

  /// The models in the order of the entries (with oneAttempt, each absent when it is missing or
  /// does not load). Loads them at the first call, or with untilLoaded at every call until they load.
  const std::vector<LoadedModel>& get() const { return get(locator_); }
  /// The same with `locator` in place of the holder's for an attempt this call makes (a caller's
  /// own folder); once the models are loaded it is not asked.
  const std::vector<LoadedModel>& get(const ModelLocator& locator) const;
  const LoadedModel& operator[](std::size_t entry) const { return get().at(entry); }

 private:
  std::vector<LoadedModel> loadAll(const ModelLocator& locator) const;

  ModelLocator locator_;
  std::vector<Entry> entries_;
  Policy policy_;
  mutable std::mutex lock_;
  mutable std::atomic<bool> loaded_{false};
  mutable std::vector<LoadedModel> models_;
};

}  // namespace veltrim
