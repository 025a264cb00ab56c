// Binary property lists from outside (the cache files): decode, re-encode what decodes, and read
// that back: whatever the writer makes of a tree, the reader must return the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/plist/BinaryPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltrim::json::Json value;
  std::string written;
  try {
    value = veltrim::plist::decodeBinary(std::string_view(reinterpret_cast<const char*>(data), size));
    written = veltrim::plist::encodeBinary(value);
  } catch (const veltrim::json::DecodeError&) {
    return 0;  // refused input: the expected outcome for most fuzz inputs
  } catch (const veltrim::json::EncodeError&) {
    return 0;  // a decoded tree the writer refuses (a text that is not UTF-8): refused as well
  }
  try {
    if (veltrim::plist::decodeBinary(written) != value) std::abort();
  } catch (const veltrim::json::DecodeError&) {
    std::abort();  // the reader refuses what the writer wrote
  }
  return 0;
}
