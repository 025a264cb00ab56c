#pragma once
// URL transfers, as URLSession's data and download tasks: one blocking GET each, on the caller's
// thread, with TLS verification on and no signals (the tool runs transfers from worker threads).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace veltrim::net {

/// A transfer that did not end with an answer (refused address, connection, TLS, time-out, a
/// local write); the text is the transport's description of it.
class NetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// True for an https address, and for a plain http one whose host is a loopback address
/// ("localhost", 127.0.0.0/8, [::1]): nothing the tool fetches may travel the network unencrypted,
/// and no other scheme (file:, ftp:) is fetched at all.
bool isPermittedUrl(const std::string& url);

struct Request {
  std::string url;
  std::string userAgent;
  /// Time allowed to connect, and to wait without receiving a byte (a request time-out).
  std::chrono::milliseconds idleTimeout{60'000};
  /// Time allowed for the whole transfer (a resource time-out).
  std::chrono::milliseconds totalTimeout{600'000};
  /// A certificate file to trust instead of the system's store; empty for the system's.
  std::string trustedCertificates;
};

struct Response {
  long status = 0;  ///< the HTTP status of the final answer (redirects followed)
  std::string body;
};

/// GETs `request.url` into memory. Throws NetError when the address is not permitted, when no
/// answer arrives, or when the body exceeds `maxBody` bytes.
Response get(const Request& request, std::size_t maxBody);

/// Bytes received so far and the size the answer announced (0 when it announced none).
using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t expected)>;

/// GETs `request.url` into the file `destination` (created or truncated, mode 0600) and returns
/// the final status. The body is written only for a status in 200..299; for any other status the
/// transfer stops at the headers and nothing is written. `onProgress` (when set) is called on the
/// caller's thread as bytes arrive. Throws NetError as get() does, also when the file cannot be
/// written.
long download(const Request& request, const std::filesystem::path& destination, const ProgressCallback& onProgress);

}  // namespace veltrim::net
