#include "platform/ml/Network.h"

#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/ml/ModelError.h"

namespace veltrim::ml {

namespace {

constexpr std::size_t kMaxNetworkBytes = std::size_t{2} << 30;
// Runs a pool remembers: one per concurrent analysis of the cull (3) and one to spare.
constexpr std::size_t kRecentRuns = 4;

bool sameTensor(const MultiArray& a, const MultiArray& b) {
  return a.shape() == b.shape() &&
         (a.count() == 0 || std::memcmp(a.data(), b.data(), a.count() * sizeof(float)) == 0);
}

bool sameInputs(const std::map<std::string, MultiArray>& a, const std::map<std::string, MultiArray>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !sameTensor(i->second, j->second)) return false;
  return true;
}

void silenceOpenCV() {
  // The tool keeps no log: OpenCV's importer would otherwise print its errors on standard error.
  static std::once_flag once;
  std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

MultiArray toMultiArray(const cv::Mat& produced, const OnnxTensorInfo* declared) {
  auto holder = std::make_shared<cv::Mat>();
  if (produced.depth() == CV_32F) {
    *holder = produced.clone();  // the network reuses its buffers on the next run
  } else {
    produced.convertTo(*holder, CV_32F);
  }
  std::vector<int> shape;
  // OpenCV widens 1-D tensors to 2-D; the file's declared shape is the one callers expect.
  if (declared && declared->isStatic() && declared->count() == static_cast<std::int64_t>(holder->total())) {
    for (auto d : declared->dims) shape.push_back(static_cast<int>(d));
  } else {
    for (int i = 0; i < holder->dims; ++i) shape.push_back(holder->size[i]);
  }
  const float* data = holder->ptr<float>();
  return MultiArray(std::move(shape), std::shared_ptr<const void>(holder, data), data);
}

}  // namespace

// The OpenCV networks made from one ONNX file's bytes. Networks loaded from equal bytes share one
// pool: the pose folder carries the detector's own graph, and each OpenCV network of the detector
// holds some 75 MB of activations, so two pools would cost that again for every concurrent run.
struct NetPool {
  std::string onnx;
  NetSharing sharing = kDefaultNetSharing;

  // lockPerNet: guards `shared` during a whole run. netPerWorker: guards `idle` only.
  std::mutex lock;
  std::unique_ptr<cv::dnn::Net> shared;
  std::vector<std::unique_ptr<cv::dnn::Net>> idle;

  // The last runs' inputs and outputs, newest last. The pose folder's person finder is the
  // detector's graph fed the detector's own letterbox, bit for bit: its run is answered from here
  // instead of running the network again (a quarter of a photo's analysis).
  struct Run {
    std::map<std::string, MultiArray> inputs;
    Outputs outputs;
  };
  std::mutex recentLock;
  std::deque<Run> recent;

  std::optional<Outputs> recall(const std::map<std::string, MultiArray>& inputs) {
    std::lock_guard guard(recentLock);
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
      if (sameInputs(it->inputs, inputs)) return it->outputs;
    return std::nullopt;
  }

  void remember(const std::map<std::string, MultiArray>& inputs, const Outputs& outputs) {
    std::lock_guard guard(recentLock);
    recent.push_back({inputs, outputs});
    if (recent.size() > kRecentRuns) recent.pop_front();
  }

  std::unique_ptr<cv::dnn::Net> makeNet() const {
    auto net = std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX(onnx.data(), onnx.size()));
    net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  }

  /// The pool of these bytes and sharing, made (with a first network, which throws cv::Exception
  /// when OpenCV cannot read the bytes) when no live network has it.
  static std::shared_ptr<NetPool> of(std::string onnx, NetSharing sharing) {
    static std::mutex registryLock;
    static std::unordered_multimap<std::size_t, std::weak_ptr<NetPool>> registry;
    const std::size_t key = std::hash<std::string>{}(onnx);
    std::lock_guard guard(registryLock);
    const auto [first, last] = registry.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (auto pool = it->second.lock(); pool && pool->sharing == sharing && pool->onnx == onnx) return pool;
    }
    for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto pool = std::make_shared<NetPool>();
    pool->onnx = std::move(onnx);
    pool->sharing = sharing;
    auto net = pool->makeNet();
    if (sharing == NetSharing::lockPerNet) {
      pool->shared = std::move(net);
    } else {
      pool->idle.push_back(std::move(net));
    }
    registry.emplace(key, pool);
    return pool;
  }
};

struct Network::Impl {
  std::string what;
  OnnxGraphInfo graph;
  std::vector<cv::String> outputNames;
  std::shared_ptr<NetPool> pool;

  Outputs forward(cv::dnn::Net& net, const std::map<std::string, MultiArray>& inputs) const {
    for (const auto& [name, tensor] : inputs) {
      std::vector<int> shape = tensor.shape();
      if (shape.empty()) shape.push_back(1);  // OpenCV has no rank-0 tensors
      // A view: OpenCV copies its inputs into the network's own buffers.
      net.setInput(cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, const_cast<float*>(tensor.data())),
                   name);
    }
    std::vector<cv::Mat> produced;
    net.forward(produced, outputNames);
    if (produced.size() != outputNames.size()) throw PredictionError(what + ": the network gave too few outputs");
    Outputs out;
    for (std::size_t i = 0; i < produced.size(); ++i)
      out[outputNames[i]] = toMultiArray(produced[i], graph.output(outputNames[i]));
    return out;
  }

  Outputs run(const std::map<std::string, MultiArray>& inputs) {
    if (std::optional<Outputs> known = pool->recall(inputs)) return std::move(*known);
    Outputs out = runNetwork(inputs);
    pool->remember(inputs, out);
    return out;
  }

  Outputs runNetwork(const std::map<std::string, MultiArray>& inputs) {
    NetPool& p = *pool;
    if (p.sharing == NetSharing::lockPerNet) {
      std::lock_guard guard(p.lock);
      return forward(*p.shared, inputs);
    }
    std::unique_ptr<cv::dnn::Net> net;
    {
      std::lock_guard guard(p.lock);
      if (!p.idle.empty()) {
        net = std::move(p.idle.back());
        p.idle.pop_back();
      }
    }
    if (!net) net = p.makeNet();
    auto out = forward(*net, inputs);  // a net whose run threw is dropped: its state is unknown
    std::lock_guard guard(p.lock);
    p.idle.push_back(std::move(net));
    return out;
  }
};

Network::Network(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Network::~Network() = default;

std::shared_ptr<const Network> Network::fromBytes(std::string onnx, std::string what, NetSharing sharing) {
  silenceOpenCV();
  auto impl = std::make_unique<Impl>();
  impl->what = std::move(what);
  impl->graph = readOnnxGraphInfo(onnx, impl->what);
  for (const auto& output : impl->graph.outputs) impl->outputNames.push_back(output.name);
  try {
    impl->pool = NetPool::of(std::move(onnx), sharing);
  } catch (const cv::Exception& e) {
    throw ModelLoadError(impl->what + ": OpenCV cannot read the network: " + e.what());
  }
  return std::shared_ptr<const Network>(new Network(std::move(impl)));
}

std::shared_ptr<const Network> Network::fromFile(const std::filesystem::path& file, NetSharing sharing) {
  std::string bytes;
  try {
    bytes = fs::readWholeFile(file.string(), kMaxNetworkBytes);
  } catch (const std::exception& e) {
    throw ModelLoadError("network " + file.string() + ": " + e.what());
  }
  return fromBytes(std::move(bytes), "network " + file.string(), sharing);
}

const OnnxGraphInfo& Network::graph() const { return impl_->graph; }
const std::string& Network::name() const { return impl_->what; }

Outputs Network::run(const std::map<std::string, MultiArray>& inputs) const {
  for (const auto& [name, tensor] : inputs)
    if (!impl_->graph.input(name)) throw PredictionError(impl_->what + ": the graph has no input '" + name + "'");
  for (const auto& input : impl_->graph.inputs)
    if (!inputs.count(input.name))
      throw PredictionError(impl_->what + ": no tensor for graph input '" + input.name + "'");
  try {
    return impl_->run(inputs);
  } catch (const cv::Exception& e) {
    throw PredictionError(impl_->what + ": the network failed: " + e.what());
  }
}

}  // namespace veltrim::ml
