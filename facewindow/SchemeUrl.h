#pragma once
// The parts of an "lrface" URL the scheme handler reads, decoded as the web view's URL type would.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrim {

struct SchemeUrl {
  std::string host;
  std::string path;                  ///< percent-decoded once
  std::optional<std::string> query;  ///< as written; none without a "?"

  /// None when the text has no "scheme://".
  static std::optional<SchemeUrl> parse(std::string_view url);

  /// The path split at "/", empty pieces dropped, each piece percent-decoded once more (a piece that
  /// does not decode stays as it is).
  std::vector<std::string> segments() const;

  /// The query's items in order: name and value, percent-decoded; an item without "=" has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;
};

/// `text` with each "%XX" decoded; none when a "%" is not followed by two hexadecimal digits or the
/// result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace veltrim
