// The model holders' loading policies: one attempt for the holder's life, or attempts until the
// models load, each failure thrown to its caller.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "analysis/LoadOnceModels.h"
#include "platform/ml/ModelError.h"
#include "tests/support/TinyModels.h"

namespace veltrim {
namespace {

constexpr const char* kOcec = "EyeStateOCEC.mlmodelc";

// A locator whose answer the test changes: no folder, a corrupt one, then the good one.
struct Switchable {
  std::shared_ptr<std::string> variant = std::make_shared<std::string>("");
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  ModelLocator locator() const {
    return [variant = variant, calls = calls](const std::string& name,
                                              const std::string&) -> std::optional<std::filesystem::path> {
      ++*calls;
      if (variant->empty()) return std::nullopt;
      return testing::tinyContractModel(*variant, name);
    };
  }
};

TEST(LoadOnceModels, OneAttemptKeepsItsFailureForTheHoldersLife) {
  Switchable where;
  const LoadOnceModels models(where.locator(), {{kOcec, "EYE_STATE_OCEC_MODEL_PATH", "eye_image"}});
  EXPECT_EQ(models[0].model, nullptr);
  *where.variant = "good";
  EXPECT_EQ(models[0].model, nullptr) << "not looked for again";
  EXPECT_EQ(where.calls->load(), 1);
}

TEST(LoadOnceModels, UntilLoadedThrowsEachFailureAndKeepsTheFirstSuccess) {
  Switchable where;
  const LoadOnceModels models(where.locator(), {{kOcec, "EYE_STATE_OCEC_MODEL_PATH", ""}},
                              LoadOnceModels::Policy::untilLoaded);
  EXPECT_THROW(models.get(), ml::ModelLoadError) << "no folder";
  *where.variant = "ocec_corrupt";
  EXPECT_THROW(models.get(), ml::ModelLoadError) << "a folder that does not load";
  *where.variant = "good";
  const auto& loaded = models.get();
  ASSERT_NE(loaded[0].model, nullptr);
  // An empty input name takes the model's first input: the eye model's only one, 40 x 24.
  ASSERT_TRUE(loaded[0].imageConstraint);
  EXPECT_EQ(loaded[0].imageConstraint->pixelsWide, 40);
  EXPECT_EQ(loaded[0].imageConstraint->pixelsHigh, 24);
  EXPECT_EQ(where.calls->load(), 3);

  *where.variant = "";
  EXPECT_EQ(models.get()[0].model, loaded[0].model);
  EXPECT_EQ(where.calls->load(), 3) << "nothing searched once loaded";
}

}  // namespace
}  // namespace veltrim
