/*
 * Cuts a URL into host, path and query, and decodes percent escapes with a strict UTF-8 check.
 * parse() decodes the path as a whole, and segments() then splits that result and decodes each
 * piece again. The query stays raw until queryItems() splits and decodes it. Where decoding fails,
 * these three keep the undecoded text.
 */
#include "facewindow/SchemeUrl.h"

#include <cstdint>

namespace veltrim {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must exist: a lone 0xC3 at the
    // end fails here, before the loop reads past the text.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<std::uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point for each count of continuation bytes, which rejects overlong forms: C0
    // 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused too.
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%41" has size 3 and gives 4 * 16 + 1 = 65, 'A', while "%4" stops
    // here.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!isUtf8(out)) return std::nullopt;
  return out;
}

std::optional<SchemeUrl> SchemeUrl::parse(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 3);
  // The fragment goes first, so a "?" behind the "#" does not start a query.
  if (const std::size_t fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  SchemeUrl parsed;
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    parsed.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // User info is dropped before the port is cut, so the first colon of "u:p@host:80" is not taken
  // for the port's.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  parsed.host = std::string(authority);
  const std::string_view rawPath = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  parsed.path = percentDecoded(rawPath).value_or(std::string(rawPath));
  return parsed;
}

std::vector<std::string> SchemeUrl::segments() const {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      // An escaped slash stays inside a piece only when escaped twice: "/a%252Fb" has the path
      // "/a%2Fb" and yields "a/b", while "/a%2Fb" yields "a" and "b".
      const std::string piece = path.substr(start, end - start);
      out.push_back(percentDecoded(piece).value_or(piece));
    }
    start = end + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> SchemeUrl::queryItems() const {
  std::vector<std::pair<std::string, std::optional<std::string>>> items;
  if (!query || query->empty()) return items;
  std::size_t start = 0;
  // Empty items are kept, unlike in segments(): "a=1&&b" gives ("a", "1"), ("", none) and ("b",
  // none). A "+" stays a plus.
  while (start <= query->size()) {
    std::size_t end = query->find('&', start);
    if (end == std::string::npos) end = query->size();
    const std::string item = query->substr(start, end - start);
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      const std::string raw = item.substr(equals + 1);
      value = percentDecoded(raw).value_or(raw);
    }
    items.emplace_back(percentDecoded(name).value_or(name), std::move(value));
    start = end + 1;
  }
  return items;
}

}  // namespace veltrim
