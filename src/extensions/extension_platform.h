#ifndef TANDOR_EXTENSIONS_EXTENSION_PLATFORM_H_
#define TANDOR_EXTENSIONS_EXTENSION_PLATFORM_H_

#include <functional>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tandor {

// The calls into the platform that finding and announcing the extensions
// folder makes, replaceable in tests. Real() holds the process's own.
struct ExtensionPlatform {
  // The value of an environment variable; "" when it is not set.
  std::function<std::string(const std::string& name)> getEnv;
  // Sets an environment variable for this process and its children.
  std::function<Error(const std::string& name, const std::string& value)> setEnv;
  // The absolute path of the running executable.
  std::function<Result<std::string>()> executablePath;

  static const ExtensionPlatform& Real();
};

}  // namespace tandor

#endif  // TANDOR_EXTENSIONS_EXTENSION_PLATFORM_H_
