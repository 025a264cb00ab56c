#include "sports/OrientationTransform.h"

#include <algorithm>
#include <array>

namespace veltrim::OrientationTransform {

namespace {

// The stored image, as the display shows it.
enum class Code {
  identity,     // "AB" and every unknown text
  quarterCW,    // "BC": turned a quarter turn clockwise
  half,         // "CD"
  quarterCCW,   // "DA"
  mirrorX,      // "BA": left to right
  mirrorY,      // "DC": top to bottom
  transpose,    // "AD": across the top-left to bottom-right diagonal
  antiTranspose  // "CB": across the top-right to bottom-left diagonal
};

// ASCII upper-casing is enough: no other character upper-cases to a letter A to D, so no other
// text can equal one of the codes after a full Unicode upper-casing either.
Code codeOf(std::string_view orientation) {
  if (orientation.size() != 2) return Code::identity;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const char code[2] = {upper(orientation[0]), upper(orientation[1])};
  const std::string_view text(code, 2);
  if (text == "BC") return Code::quarterCW;
  if (text == "CD") return Code::half;
  if (text == "DA") return Code::quarterCCW;
  if (text == "BA") return Code::mirrorX;
  if (text == "DC") return Code::mirrorY;
  if (text == "AD") return Code::transpose;
  if (text == "CB") return Code::antiTranspose;
  return Code::identity;
}

Point toDisplay(double x, double y, Code code) {
  switch (code) {
    case Code::identity: return {x, y};
    case Code::quarterCW: return {1 - y, x};
    case Code::half: return {1 - x, 1 - y};
    case Code::quarterCCW: return {y, 1 - x};
    case Code::mirrorX: return {1 - x, y};
    case Code::mirrorY: return {x, 1 - y};
    case Code::transpose: return {y, x};
    case Code::antiTranspose: return {1 - y, 1 - x};
  }
  return {x, y};
}

Point toRaw(double x, double y, Code code) {
  switch (code) {
    case Code::identity: return {x, y};
    case Code::quarterCW: return {y, 1 - x};
    case Code::half: return {1 - x, 1 - y};
    case Code::quarterCCW: return {1 - y, x};
    case Code::mirrorX: return {1 - x, y};
    case Code::mirrorY: return {x, 1 - y};
    case Code::transpose: return {y, x};
    case Code::antiTranspose: return {1 - y, 1 - x};
  }
  return {x, y};
}

template <class Map>
NormalizedRect mapRect(const NormalizedRect& r, Map map) {
  const std::array corners{map(r.left, r.top), map(r.right, r.top), map(r.right, r.bottom), map(r.left, r.bottom)};
  // Folded from the first corner with the plain two-value min and max; a NaN coordinate can make
  // an edge NaN here, which clamped() then turns into 1, so no NaN leaves this function.
  NormalizedRect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (size_t i = 1; i < corners.size(); ++i) {
    box.left = std::min(box.left, corners[i].x);
    box.top = std::min(box.top, corners[i].y);
    box.right = std::max(box.right, corners[i].x);
    box.bottom = std::max(box.bottom, corners[i].y);
  }
  return box.clamped();
}

}  // namespace

Point rawToDisplayPoint(double x, double y, std::string_view orientation) {
  return toDisplay(x, y, codeOf(orientation));
}

Point displayToRawPoint(double x, double y, std::string_view orientation) { return toRaw(x, y, codeOf(orientation)); }

NormalizedRect rawToDisplayRect(const NormalizedRect& raw, std::string_view orientation) {
  const Code code = codeOf(orientation);
  return mapRect(raw, [code](double x, double y) { return toDisplay(x, y, code); });
}

NormalizedRect displayToRawRect(const NormalizedRect& display, std::string_view orientation) {
  const Code code = codeOf(orientation);
  return mapRect(display, [code](double x, double y) { return toRaw(x, y, code); });
}

}  // namespace veltrim::OrientationTransform
