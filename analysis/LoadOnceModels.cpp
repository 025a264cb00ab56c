#include "analysis/LoadOnceModels.h"

#include <utility>

namespace veltrim {

LoadOnceModels::LoadOnceModels(ModelLocator locator, std::vector<Entry> entries)
    : locator_(std::move(locator)), entries_(std::move(entries)) {}

const std::vector<LoadedModel>& LoadOnceModels::get() const {
  // `LoadedModel::load` never throws, so the flag is always set by the first caller.
  std::call_once(once_, [this] {
    models_.reserve(entries_.size());
    for (const Entry& e : entries_)
      models_.push_back(LoadedModel::load(locator_, e.folderName, e.envKey, e.imageInput, e.configuration));
  });
  return models_;
}

}  // namespace veltrim
