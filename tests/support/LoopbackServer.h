#pragma once
// An HTTP (or HTTPS) server on 127.0.0.1 for transfer tests: answers each request with what a
// handler returns, records the requests, and stops by itself after its lifetime.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veltrim::testing {

struct HttpExchange {
  std::string method;
  std::string target;                          ///< as on the request line: "/api/v1/release"
  std::map<std::string, std::string> headers;  ///< names lower-cased
};

struct CannedReply {
  int status = 200;
  std::string body;
  bool announceLength = true;  ///< false: no Content-Length, the end of the body is the close
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  ///< silence before the answer (a hanging server)
  std::size_t chunkBytes = 0;          ///< the body in pieces of this size, 5 ms apart (0: at once)
};

class LoopbackServer {
 public:
  using Handler = std::function<CannedReply(const HttpExchange&)>;

  /// Listens on a free port; with `tls`, behind a certificate made now for 127.0.0.1 that no one
  /// trusts unless told to (certificateFile()).
  explicit LoopbackServer(Handler handler, bool tls = false,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /// "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string baseUrl() const;
  std::vector<HttpExchange> exchanges() const;
  /// Connections accepted, also those that never sent a request (a refused TLS handshake).
  int connections() const { return connections_.load(); }
  /// The PEM certificate of a TLS server.
  const std::filesystem::path& certificateFile() const { return certificateFile_; }

  /// A port on 127.0.0.1 where nothing listens.
  static int closedPort();

 private:
  struct Tls;
  void serve(std::chrono::steady_clock::time_point until);
  void handle(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::unique_ptr<Tls> tls_;
  std::filesystem::path certificateFile_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<HttpExchange> exchanges_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace veltrim::testing
