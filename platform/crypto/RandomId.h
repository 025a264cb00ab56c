#pragma once
// Random identifiers, as Foundation's UUID().uuidString.
#include <string>

namespace veltrim::crypto {

/// A new random (version 4) UUID in its standard 36-character upper-case form, from the system's
/// cryptographic random source, so that temporary names cannot be guessed ahead.
std::string randomUuidText();

}  // namespace veltrim::crypto
