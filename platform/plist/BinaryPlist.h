#pragma once
// Binary property lists ("bplist00") as JSON value trees, so records keep one codec (their JSON
// field table) for both forms. Mapping: dictionary <-> object, array <-> array, string <-> string,
// boolean <-> boolean, integer <-> integer, real <-> real, data <-> binary (Json::binary).
// Dates and UIDs have no JSON counterpart and fail decoding.
#include <string>
#include <string_view>

#include "platform/json/JsonCodec.h"

namespace veltrim::plist {

/// Encodes a value tree: integers of every width (negative ones as eight signed bytes), texts in
/// ASCII or UTF-16, equal keys, short texts, integers and booleans stored once, and never anything
/// that decodeBinary would refuse as too large for the file. Non-finite reals, null values (a
/// property list has none), texts that are not UTF-8 and nesting deeper than a few hundred levels
/// fail with json::EncodeError.
std::string encodeBinary(const json::Json& value);

/// Decodes a binary property list; anything else (XML or malformed data, dates, nesting deeper
/// than a few hundred levels, references that would decode to a tree many times the file's size)
/// fails with json::DecodeError.
json::Json decodeBinary(std::string_view bytes);

}  // namespace veltrim::plist
