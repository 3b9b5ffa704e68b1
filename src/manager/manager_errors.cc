/*
 * Builds manager errors that carry a kind beside the text, so callers can branch without parsing
 * messages.
 */
#include "manager/manager_errors.h"

#include "base/format.h"

namespace tandor {

Error RequiredResourcesNotAvailableError(std::string_view adapter_name,
                                         const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    // The separator goes in only once joined has text: keys a.b and c.x give "a.b, c.x", and an
    // empty list leaves an empty string.
    if (!joined.empty()) joined += ", ";
    joined += key;
  }
  return Error(Format("Required resources %s are not available for adapter %s", joined,
                      std::string(adapter_name)),
               ErrorKind::kRequiredResourcesNotAvailable);
}

Error ModelConfigProcessingError(std::string_view adapter_name, const Error& err) {
  return Error(Format("processing of model configured with adapter %s failed with error: %s",
                      std::string(adapter_name), err.message()),
               ErrorKind::kModelConfigProcessing);
}

}  // namespace tandor
