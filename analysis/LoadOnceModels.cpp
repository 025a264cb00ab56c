#include "analysis/LoadOnceModels.h"

#include <utility>

#include "platform/ml/ModelError.h"

namespace veltrim {

LoadOnceModels::LoadOnceModels(ModelLocator locator, std::vector<Entry> entries, Policy policy)
    : locator_(std::move(locator)), entries_(std::move(entries)), policy_(policy) {}

const std::vector<LoadedModel>& LoadOnceModels::get(const ModelLocator& locator) const {
  // The models never change once loaded: the analyses read them on every photo without the lock.
  if (loaded_.load(std::memory_order_acquire)) return models_;
  // Held for the whole search and load, so that workers asking meanwhile wait for the one load.
  std::lock_guard guard(lock_);
  if (!loaded_.load(std::memory_order_relaxed)) {
    models_ = loadAll(locator);  // with untilLoaded a failure throws before anything is kept
    loaded_.store(true, std::memory_order_release);
  }
  return models_;
}

std::vector<LoadedModel> LoadOnceModels::loadAll(const ModelLocator& locator) const {
  std::vector<LoadedModel> models;
  models.reserve(entries_.size());
  for (const Entry& e : entries_) {
    if (policy_ == Policy::oneAttempt) {
      // `LoadedModel::load` never throws: the one attempt always ends with the models set.
      models.push_back(LoadedModel::load(locator, e.folderName, e.envKey, e.imageInput, e.configuration));
      continue;
    }
    const auto folder = locator(e.folderName, e.envKey);
    if (!folder) throw ml::ModelLoadError(e.folderName + " not found");
    models.push_back(LoadedModel::loadFolder(*folder, e.imageInput, e.configuration));
  }
  return models;
}

}  // namespace veltrim
