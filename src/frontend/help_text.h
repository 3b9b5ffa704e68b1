#ifndef TANDOR_FRONTEND_HELP_TEXT_H_
#define TANDOR_FRONTEND_HELP_TEXT_H_

#include <string_view>

namespace tandor {

// The version of this build.
inline constexpr std::string_view kVersion = "0.1.800";

// The text printed by -h, --help and help, exactly as written to standard
// output; it ends with its own line end. It holds no format directive.
extern const std::string_view kHelpText;

}  // namespace tandor

#endif  // TANDOR_FRONTEND_HELP_TEXT_H_
