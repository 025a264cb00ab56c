/*
 * Dispatches the page's requests through a table from method name to function, which the
 * constructor fills and setMethod can change. A message without a usable id and method name is
 * dropped; otherwise the table's entry replies at once, from a chooser callback, or from a job on
 * the rpc queue. Replies and events are encoded to JSON before being wrapped in a script, so an
 * encoding failure shows before anything reaches the sink. Jobs and callbacks hold the bridge by
 * reference and services as raw pointers, so both must stay alive until the last of them has run.
 */
#include "facewindow/PageBridge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

#include "facesearch/FaceEmbedder.h"
#include "facesearch/FaceEmbeddingCache.h"
#include "platform/fs/AtomicFile.h"

namespace veltrim {

namespace {

// Wraps the list so that the reply is an object, {"profiles": [...]}, and not a bare array.
struct ProfilesReply {
  std::vector<SavedFaceProfile> profiles;
  static constexpr auto jsonFields() { return std::tuple{json::field("profiles", &ProfilesReply::profiles)}; }
};

// The methods of the page, in the order names are compared.
const std::vector<std::string> kMethodNames = {
    "getSession",      "getLiveLrSelection", "forceSyncLightroom", "cacheInfo",      "clearCache",
    "pickRefFiles",    "inspectRefPaths",    "refCheck",           "listProfiles",   "saveProfile",
    "renameProfile",   "deleteProfile",      "pickGroupFolder",    "loadGroupFolder", "cancelSearch",
    "cancelExport",    "openFolderInFinder", "startSearch",        "applyToLightroom", "exportToFinder",
    "checkUpdate",     "performUpdate"};

// Entries are lower case and have no dot, because isSupportedImage compares them after removing
// the dot and lowering the case.
constexpr std::array kSupportedImageExtensions{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "nef",
                                               "cr2", "cr3",  "arw", "dng",  "raf",  "orf", "rw2",  "pef",  "srw"};

std::string notAvailable(const std::string& method) { return "Not available in this build: " + method; }

}  // namespace

bool PageBridge::isSupportedImage(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Covers no extension at all and a lone dot, as in "photo."; a name such as ".jpg" also counts
  // as having no extension.
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 can be as plain char. "A.NEF" gives ".NEF", then "NEF", then "nef", which is in the
  // list.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kSupportedImageExtensions.begin(), kSupportedImageExtensions.end(), extension) !=
         kSupportedImageExtensions.end();
}

PageBridge::PageBridge(FaceWindowState& state, PageBridgeServices services, WindowHooks& window, ScriptSink& sink,
                       Executor rpcQueue)
    : state_(state), services_(std::move(services)), window_(window), sink_(sink), rpcQueue_(std::move(rpcQueue)) {
  // Runs once the services are in place, since the table is built by testing which of them are
  // null.
  defineMethods();
}

const std::vector<std::string>& PageBridge::methodNames() { return kMethodNames; }

// The table has no lock, so this must not overlap a receive on another thread.
void PageBridge::setMethod(const std::string& name, Method method) { methods_[name] = std::move(method); }

void PageBridge::receive(std::string_view body) {
  json::Json message;
  try {
    message = json::parse(body);
  } catch (const json::DecodeError&) {
    return;  // not JSON: no id to answer
  }
  if (!message.is_object()) return;
  const auto id = message.find("id");
  const auto method = message.find("method");
  // The id must be a JSON integer: 7 passes, while 7.0 and "7" are dropped without a reply.
  if (id == message.end() || !id->is_number_integer() || method == message.end() || !method->is_string()) return;
  // A larger unsigned id would turn negative in the conversion below, and the reply would carry a
  // different id. 9223372036854775807 is the largest accepted.
  if (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return;
  const std::int64_t requestId = id->get<std::int64_t>();
  const std::string name = method->get<std::string>();
  const auto params = message.find("params");
  // Missing parameters read as an empty object. The reader is gone once receive returns, so a
  // queued method must copy out what it needs before it queues its job.
  const BridgeParams reader(params == message.end() ? json::Json::object() : *params);
  const auto entry = methods_.find(name);
  if (entry == methods_.end()) return replyError(requestId, "Unknown bridge method: " + name);
  entry->second(*this, requestId, reader);
}

// The value is inserted as it stands, so it must already be encoded JSON. An id of 7 with success
// and {"ok":true} gives __veltrimReply(7, true, {"ok":true});
std::string PageBridge::replyScript(std::int64_t id, bool success, const std::string& jsonValue) {
  return std::string(replyFunction) + "(" + std::to_string(id) + (success ? ", true, " : ", false, ") + jsonValue +
         ");";
}

// The name goes between single quotes without escaping, so it must not contain a quote, a
// backslash or a line break.
std::string PageBridge::eventScript(const std::string& name, const std::string& jsonValue) {
  return std::string(eventFunction) + "('" + name + "', " + jsonValue + ");";
}

void PageBridge::sendReply(std::int64_t id, bool success, const std::string& jsonValue) {
  sink_.evaluate(replyScript(id, success, jsonValue));
}

void PageBridge::replyJSONObject(std::int64_t id, const json::Json& object) {
  std::string encoded;
  try {
    encoded = json::encodeCompact(object);
  } catch (const std::exception& e) {
    // A failed encoding still answers the request, as an error under the same id.
    return replyError(id, e.what());
  }
  sendReply(id, true, encoded);
}

// Must not go through replyJSONObject, which itself falls back to this method when encoding fails;
// the fixed text below ends that chain.
void PageBridge::replyError(std::int64_t id, const std::string& message) {
  std::string encoded;
  try {
    encoded = json::encodeCompact(json::Json{{"error", message}});
  } catch (const std::exception&) {
    encoded = R"({"error":"error"})";  // a message that is not UTF-8 text
  }
  sendReply(id, false, encoded);
}

void PageBridge::emitEvent(const std::string& name, const json::Json& value) {
  std::string encoded;
  try {
    encoded = json::encodeCompact(value);
  } catch (const std::exception&) {
    return;  // an event that cannot be written is dropped; the work goes on
  }
  sink_.evaluate(eventScript(name, encoded));
}

void PageBridge::defineMethods() {
  // Each name first gets a placeholder, and the assignments further down overwrite it. Where a
  // service is null its block is skipped and the placeholder remains.
  for (const std::string& name : kMethodNames) {
    methods_[name] = [name](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
      bridge.replyError(id, notAvailable(name));
    };
  }
  // No release information reached the window: the update check's own answer for that.
  methods_["checkUpdate"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    // Queued although the answer is fixed, so it comes after the jobs already waiting.
    bridge.runQueued([&bridge, id] { bridge.replyJSONObject(id, {{"available", false}}); });
  };

  methods_["getSession"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    FaceWindowState::Batch batch = bridge.state().batch();
    FaceWindowSessionInput session = bridge.state().session();
    // The batch's name and photos replace whatever the session holds in those fields. Both objects
    // are local, so moving between them leaves the window's state untouched.
    session.sourceName = std::move(batch.sourceName);
    session.photos = std::move(batch.photos);
    bridge.replyEncodable(id, session);
  };

  if (FaceEmbeddingCache* cache = services_.cache) {
    methods_["cacheInfo"] = [cache](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
      // Reading the statistics and clearing the cache both go through the queue, so neither runs
      // in the middle of the other.
      bridge.runQueued([&bridge, cache, id] { bridge.replyEncodable(id, cache->stats()); });
    };
    methods_["clearCache"] = [cache](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
      bridge.runQueued([&bridge, cache, id] {
        cache->clearAll(true);
        bridge.replyJSONObject(id, {{"ok", true}});
      });
    };
  }

  methods_["pickRefFiles"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    // Asks for files only, several allowed, without creating folders. The answer comes later, so
    // the callback keeps the id to reply to.
    bridge.window().choose({pickRefFilesTitle, false, true, false},
                           [&bridge, id](std::optional<std::vector<std::string>> chosen) {
                             // Starts as an array and not as null, so that a cancelled chooser or
                             // a choice with no supported photo replies {"paths": []}.
                             json::Json paths = json::Json::array();
                             for (const std::string& path : chosen.value_or(std::vector<std::string>{}))
                               if (isSupportedImage(path)) paths.push_back(path);
                             bridge.replyJSONObject(id, {{"paths", paths}});
                           });
  };

  if (ReferenceInspection* references = services_.references) {
    methods_["inspectRefPaths"] = [references](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
      std::vector<std::string> paths = params.textList("paths").value_or(std::vector<std::string>{});
      bridge.runQueued([&bridge, references, id, paths = std::move(paths)] {
        // The exception has to be caught inside the job: a handler around runQueued would not see
        // what is thrown once the job runs later on the queue.
        try {
          bridge.replyEncodable(id, references->inspect(paths, bridge.state().tempRefDir()));
        } catch (const std::exception& e) {
          bridge.replyError(id, e.what());
        }
      });
    };
  }

  methods_["refCheck"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    const std::vector<std::vector<float>> embeddings =
        params.numberLists("embeddings").value_or(std::vector<std::vector<float>>{});
    // Computed on the calling thread without queueing. When no embeddings can be read from the
    // parameters, the check gets an empty list.
    bridge.replyJSONObject(id, {{"oddIndices", FaceEmbedder::detectOddReferenceIndices(embeddings, samePersonMin)}});
  };

  if (ProfileOperations* profiles = services_.profiles) {
    methods_["listProfiles"] = [profiles](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
      bridge.runQueued([&bridge, profiles, id] { bridge.replyEncodable(id, ProfilesReply{profiles->listProfiles()}); });
    };
    methods_["saveProfile"] = [profiles](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
      std::string name = params.text("name");
      std::vector<json::Json> samples = params.objectList("samples").value_or(std::vector<json::Json>{});
      bridge.runQueued([&bridge, profiles, id, name = std::move(name), samples = std::move(samples)] {
        try {
          // The crops are read inside the job, which keeps up to 16 MiB per sample of file reading
          // off the thread that received the request. Unusable samples are already left out here,
          // so the service may get fewer than the page sent, or none.
          bridge.replyEncodable(id, profiles->saveProfile(name, bridge.readProfileSamples(samples)));
        } catch (const std::exception& e) {
          bridge.replyError(id, e.what());
        }
      });
    };
    methods_["renameProfile"] = [profiles](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
      // The captures are evaluated while the job is being built, so both texts are copied before
      // params goes away.
      bridge.runQueued([&bridge, profiles, id, profileId = params.text("id"), name = params.text("name")] {
        try {
          bridge.replyEncodable(id, profiles->renameProfile(profileId, name));
        } catch (const std::exception& e) {
          bridge.replyError(id, e.what());
        }
      });
    };
    methods_["deleteProfile"] = [profiles](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
      bridge.runQueued([&bridge, profiles, id, profileId = params.text("id")] {
        try {
          profiles->deleteProfile(profileId);
          bridge.replyJSONObject(id, {{"ok", true}});
        } catch (const std::exception& e) {
          bridge.replyError(id, e.what());
        }
      });
    };
  }

  methods_["pickGroupFolder"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    bridge.window().choose({pickGroupFolderTitle, true, false, false},
                           [&bridge, id](std::optional<std::vector<std::string>> chosen) {
                             // Cancelling and an empty choice both give an empty folderPath, not
                             // an error; the test also guards front(), which needs at least one
                             // element.
                             std::string folder = chosen && !chosen->empty() ? chosen->front() : std::string();
                             bridge.replyJSONObject(id, {{"folderPath", folder}});
                           });
  };

  methods_["cancelSearch"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    // Set directly and not through the queue, where it would wait behind the very jobs ahead of
    // it. The reply confirms only that the flag is set, not that a search has stopped.
    bridge.state().scanCancelFlag = true;
    bridge.replyJSONObject(id, {{"ok", true}});
  };
  methods_["cancelExport"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    // A separate flag from the search's, so cancelling one does not cancel the other.
    bridge.state().exportCancelFlag = true;
    bridge.replyJSONObject(id, {{"ok", true}});
  };

  methods_["openFolderInFinder"] = [](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    const std::string path = params.text("path");
    // Selects the overload that returns false for a path that cannot be examined, instead of
    // throwing. A path with a NUL is refused because system calls stop there: "/a", NUL, "b" would
    // be tested as "/a".
    std::error_code notAFolder;
    // Only folders: a file would be opened, or run, by whatever handles its type.
    if (!path.empty() && path.find('\0') == std::string::npos && std::filesystem::is_directory(path, notAFolder))
      bridge.window().openFolder(path);
    // The answer is the same whether or not a folder was opened.
    bridge.replyJSONObject(id, {{"ok", true}});
  };
}

// A sample that fails a check is skipped without an error, and the rest keep their order. With
// three samples of which the second has no cropPath, the result holds the first and third, so
// positions need not match the request.
std::vector<PageProfileSample> PageBridge::readProfileSamples(const std::vector<json::Json>& samples) const {
  std::vector<PageProfileSample> out;
  for (const json::Json& sample : samples) {
    if (sample.empty()) continue;
    const auto cropPath = sample.find("cropPath");
    if (cropPath == sample.end() || !cropPath->is_string()) continue;
    // Only crops the system wrote: any other file would become the profile's avatar.
    const std::optional<std::filesystem::path> real =
        containedRealPath(cropPath->get<std::string>(), services_.allowedFileRoots);
    if (!real) continue;
    std::string bytes;
    try {
      // Reads through the resolved path and not the page's text, so that the path opened is the
      // one checked against the roots. A file over maxCropBytes is not meant to be loaded whole.
      bytes = fs::readWholeFile(real->string(), maxCropBytes);
    } catch (const std::exception&) {
      continue;  // a crop that cannot be read leaves its sample out
    }
    const auto embedding = sample.find("embedding");
    if (embedding == sample.end()) continue;
    std::optional<std::vector<float>> numbers = BridgeParams::floats(*embedding);
    if (!numbers) continue;
    // Crop and embedding are added together, only after both have been read, so no entry has one
    // without the other.
    out.push_back({std::move(bytes), std::move(*numbers)});
  }
  return out;
}

}  // namespace veltrim
