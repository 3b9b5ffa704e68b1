#ifndef TANDOR_MANAGER_MANAGER_ERRORS_H_
#define TANDOR_MANAGER_MANAGER_ERRORS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tandor {

// What an adapter's Execute returns when it cannot run for want of required
// resources (kind kRequiredResourcesNotAvailable; the stage executor marks the
// adapter "skipped" for it):
// "Required resources <keys joined by ", "> are not available for adapter <name>".
Error RequiredResourcesNotAvailableError(std::string_view adapter_name,
                                         const std::vector<std::string>& keys);

// An adapter's own schema entries were refused (kind kModelConfigProcessing):
// "processing of model configured with adapter <name> failed with error: <err>".
// Only the text of `err` is kept, not its kind.
Error ModelConfigProcessingError(std::string_view adapter_name, const Error& err);

}  // namespace tandor

#endif  // TANDOR_MANAGER_MANAGER_ERRORS_H_
