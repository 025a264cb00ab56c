#pragma once
// Unicode rules for user-visible text (names, file names), where byte-wise or ASCII-only helpers
// such as std::tolower would treat "Đức" and "đức" as different names.
#include <string>
#include <string_view>

namespace veltrim::text {

/// `text` without white space and line breaks at either end: the separators of Unicode categories
/// Zs, Zl and Zp, tab, U+000A to U+000D and U+0085 (so a no-break space or an ideographic space is
/// trimmed too). The bytes between are returned unchanged, ill-formed UTF-8 included.
std::string trimmed(std::string_view text);

/// True when `text` is empty or holds only what `trimmed` removes.
bool isBlank(std::string_view text);

/// The full Unicode lower-case mapping, independent of the locale ("ĐỨC" -> "đức", "Σ" -> "σ").
/// Ill-formed UTF-8 sequences become U+FFFD.
std::string lowercased(std::string_view text);

/// Full Unicode case folding ("Straße" and "STRASSE" fold alike), for keys that only ever match.
std::string caseFolded(std::string_view text);

/// Whether the two texts are equal once both are lower-cased, comparing canonically equivalent
/// forms as equal (a precomposed "é" and "e" + U+0301 are the same letter to the user).
bool equalAfterLowercasing(std::string_view a, std::string_view b);

}  // namespace veltrim::text
