#pragma once
// libplist as the independent implementation our property lists are checked against: its writer
// made the cache files that users already have, its reader is how other tools see ours.
#include <string>
#include <string_view>

#include "platform/json/JsonCodec.h"

namespace veltrim::plist::testing {

/// The value tree as libplist 2.2 writes it: equal leaves (numbers, texts, data) are stored once
/// and shared; negative integers become reals (it has no signed integer node).
std::string libplistWrite(const json::Json& value);

/// What libplist reads from `bytes`, as a value tree: integers as unsigned 64-bit values (their
/// two's complement for negative ones), data as binary. Throws std::runtime_error when libplist
/// refuses the bytes.
json::Json libplistRead(std::string_view bytes);

}  // namespace veltrim::plist::testing
