#include "platform/text/FinderOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace veltrim::text {
namespace {

// The root locale rather than the process's: the same request gives the same order on every
// machine, whatever LANG the plug-in's host happens to pass down.
std::unique_ptr<icu::Collator> openCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !collator) {
    throw std::runtime_error(std::string("ICU collator unavailable: ") + u_errorName(status));
  }
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU numeric collation unavailable: ") + u_errorName(status));
  }
  return collator;
}

}  // namespace

int finderCompare(std::string_view a, std::string_view b) {
  // Comparing through a shared collator is safe from many threads once its settings are fixed.
  static const std::unique_ptr<icu::Collator> collator = openCollator();
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU comparison failed: ") + u_errorName(status));
  }
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace veltrim::text
