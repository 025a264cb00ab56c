/*
 * Reduces each version text to three integers and compares those from the first down, so a
 * pre-release such as "2.0.1-beta.3" equals "2.0.1".
 */
#include "update/SemVer.h"

#include <charconv>
#include <vector>

#include "update/TextTrim.h"

namespace veltrim::SemVer {

namespace {

std::int64_t readPiece(std::string_view piece) {
  // std::from_chars accepts no leading "+", so one is dropped here; "++1" then fails the digit
  // check and reads as 0.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  for (char c : piece)
    if (c < '0' || c > '9') return 0;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;  // too large for 64 bits
  return value;
}

}  // namespace

std::array<std::int64_t, 3> parse(std::string_view text) {
  text = trimmedView(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (auto dash = text.find('-'); dash != std::string_view::npos) text = text.substr(0, dash);
  std::array<std::int64_t, 3> out{0, 0, 0};
  size_t filled = 0;
  while (!text.empty() && filled < out.size()) {
    const size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    // An unreadable piece still takes its place: "1.x.2" gives 1, 0, 2, but "1..2" gives 1, 2, 0.
    if (!piece.empty()) out[filled++] = readPiece(piece);
    // Without this stop, npos + 1 would wrap to 0 and the last piece would be read again.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

int compare(std::string_view a, std::string_view b) {
  const auto x = parse(a);
  const auto y = parse(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace veltrim::SemVer
