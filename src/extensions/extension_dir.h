#ifndef TANDOR_EXTENSIONS_EXTENSION_DIR_H_
#define TANDOR_EXTENSIONS_EXTENSION_DIR_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "extensions/extension_platform.h"

namespace tandor {

// Finding the extensions folder and its files, and putting the folder in
// front of PATH.

// The environment variable that names the extensions folder.
inline constexpr std::string_view kExtensionsEnvVar = "TANDOR_EXTENSIONS";

// The extensions folder: the value of TANDOR_EXTENSIONS when it is set and not
// empty (unchanged; it need not exist); otherwise the first sub-folder, in name
// order, of the executable's folder whose name is "extensions" ignoring case;
// otherwise "" (no extensions folder). Fails when the executable's path cannot
// be determined ("unable to check for extensions directory: ...") or its
// folder cannot be read.
Result<std::string> GetExtensionDir(const ExtensionPlatform& platform = ExtensionPlatform::Real());

// The path of the first sub-folder of `root_dir`, in byte-wise name order,
// whose name equals `name` ignoring ASCII case, joined with its name exactly as
// listed; "" when there is none or `root_dir` does not exist. Other failures:
// "unable to read directory \"<root_dir>\": <cause>".
Result<std::string> FindDir(const std::string& root_dir, std::string_view name);

// The paths of the entries of `directory` that are not folders and whose names
// end in `suffix` ignoring ASCII case, in byte-wise name order. Sub-folders are
// not searched. A `directory` that does not exist gives an empty list. Other
// failures: "unable to check for extensions directory: <cause>".
Result<std::vector<std::string>> FilesThatEndWith(const std::string& directory,
                                                  std::string_view suffix);

// Sets PATH, for this process and its children, to `new_paths` in order
// followed by the old PATH when that is not empty, joined with ":".
Error UpdatePath(const std::vector<std::string>& new_paths,
                 const ExtensionPlatform& platform = ExtensionPlatform::Real());

}  // namespace tandor

#endif  // TANDOR_EXTENSIONS_EXTENSION_DIR_H_
