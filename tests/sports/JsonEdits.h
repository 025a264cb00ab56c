#pragma once
// Edits of a JSON document for decode tables: one value replaced, or its key removed; and the JSON
// pointers of every key of a document, for checking that each one is required.
#include <string>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim::testing {

/// Replaces the value at the JSON pointer `pointer` by the JSON text `replacement`, or removes the
/// key when `replacement` is "REMOVE". The replacement is spliced in as text, so "1e400" reaches the
/// decoder as written, not as a number already turned into infinity.
inline std::string edited(json::Json document, const std::string& pointer, const std::string& replacement) {
  const json::Json::json_pointer ptr(pointer);
  if (replacement == "REMOVE") {
    document[ptr.parent_pointer()].erase(ptr.back());
    return document.dump();
  }
  const std::string marker = "\"__replacement__\"";
  document[ptr] = "__replacement__";
  std::string text = document.dump();
  text.replace(text.find(marker), marker.size(), replacement);
  return text;
}

/// The pointers of every key of every object in `document`, lists included, depth first.
inline std::vector<std::string> keyPointers(const json::Json& document, const std::string& at = "") {
  std::vector<std::string> out;
  if (document.is_object()) {
    for (auto it = document.begin(); it != document.end(); ++it) {
      const std::string pointer = at + "/" + it.key();
      out.push_back(pointer);
      for (auto& inner : keyPointers(it.value(), pointer)) out.push_back(inner);
    }
  } else if (document.is_array()) {
    for (size_t i = 0; i < document.size(); ++i)
      for (auto& inner : keyPointers(document[i], at + "/" + std::to_string(i))) out.push_back(inner);
  }
  return out;
}

}  // namespace veltrim::testing
