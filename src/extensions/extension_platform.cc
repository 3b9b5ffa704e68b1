/*
 * Binds ExtensionPlatform to the process's own environment and executable.
 */
#include "extensions/extension_platform.h"

#include <cerrno>
#include <cstdlib>

#include "base/fs.h"

namespace tandor {

const ExtensionPlatform& ExtensionPlatform::Real() {
  // Built once, on the first call, even with several threads, and never deleted, so it stays
  // usable while the program exits.
  static const ExtensionPlatform* real = new ExtensionPlatform{
      [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return std::string(value ? value : "");
      },
      [](const std::string& name, const std::string& value) {
        // The 1 lets setenv replace an existing value.
        if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
          return Error("setenv " + name + ": " + ErrnoText(errno));
        }
        return Error();
      },
      [] { return ExecutablePath(); },
  };
  return *real;
}

}  // namespace tandor
