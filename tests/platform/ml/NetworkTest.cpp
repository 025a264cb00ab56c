#include <gtest/gtest.h>

#include <vector>

#include "platform/ml/Network.h"
#include "tests/support/TinyModels.h"

namespace veltrim::ml {
namespace {

using veltrim::testing::tinyRuntimeModel;

// The tiny network's input [1, 3, 16, 12], all `value` but for its very last element.
MultiArray imageTensor(float value, float last) {
  std::vector<float> values(3 * 16 * 12, value);
  values.back() = last;
  return MultiArray({1, 3, 16, 12}, std::move(values));
}

// A network loaded twice from the same bytes (as the pose folder carries the detector's graph)
// answers a repeated input from the earlier run, and only an input equal in every element.
TEST(Network, RepeatedInputIsAnsweredByTheEarlierRunOnlyWhenEqualInEveryElement) {
  for (NetSharing sharing : {NetSharing::lockPerNet, NetSharing::netPerWorker}) {
    SCOPED_TRACE(sharing == NetSharing::lockPerNet ? "lockPerNet" : "netPerWorker");
    const auto file = tinyRuntimeModel("mean_nchw") / "model.onnx";
    const auto detector = Network::fromFile(file, sharing);
    const auto finder = Network::fromFile(file, sharing);

    const Outputs first = detector->run({{"image", imageTensor(0.25f, 0.25f)}});
    const Outputs again = finder->run({{"image", imageTensor(0.25f, 0.25f)}});
    EXPECT_EQ(again.at("mean").data(), first.at("mean").data()) << "the earlier run's outputs, not a new run";

    const Outputs other = finder->run({{"image", imageTensor(0.25f, 1.0f)}});
    EXPECT_NE(other.at("mean").data(), first.at("mean").data());
    EXPECT_GT(other.at("mean")[2], first.at("mean")[2]) << "the last element belongs to the third channel";
    EXPECT_FLOAT_EQ(other.at("mean")[0], first.at("mean")[0]);
  }
}

}  // namespace
}  // namespace veltrim::ml
