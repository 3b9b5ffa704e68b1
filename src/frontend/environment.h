#ifndef TANDOR_FRONTEND_ENVIRONMENT_H_
#define TANDOR_FRONTEND_ENVIRONMENT_H_

#include <string>
#include <string_view>
#include <vector>

namespace tandor {

// The prefix of the environment variables that set resources, compared
// exactly (upper case).
inline constexpr std::string_view kEnvPrefix = "TANDOR_";

// What one TANDOR_ variable asks for.
struct EnvironmentSetting {
  enum class Kind {
    kResource,     // set the resource `name` to `value`
    kAdapterFile,  // load the adapter file `value` (TANDOR_ADAPTERS)
    kJobs,         // at most `value` tools run at once (TANDOR_JOBS)
    kCache,        // where tool results are kept, or "off" (TANDOR_CACHE)
    kCacheSize,    // how much the kept results may take (TANDOR_CACHE_SIZE)
    kExecutor,     // where adapters that name no executor run (TANDOR_EXECUTOR)
    kSlurmJobs,    // at most `value` Slurm jobs submitted at once (TANDOR_SLURM_JOBS)
    kExchangeDir,  // where Slurm runs make their exchange folders (TANDOR_EXCHANGE_DIR)
  };
  Kind kind;
  std::string variable;  // the variable's whole name, "TANDOR_..."
  std::string name;  // the resource name: the rest of the variable's name
                     // with every "_" turned into "."; letter case unchanged
  std::string value;
};

// The settings that `entries` ("NAME=value", in the order the system lists
// them) ask for, in that order. Entries that do not begin with "TANDOR_" or
// have no "=" are skipped, and so are TANDOR_EXTENSIONS (the extension loader
// reads it) and TANDOR_PROGRESS (the console reads it). "adapters", "jobs",
// "cache", "cache.size", "executor", "slurm.jobs", "exchange.dir", "extensions"
// and "progress" are recognised in any letter case and with "." or "_"; none
// of them is ever a resource.
std::vector<EnvironmentSetting> ReadTandorVariables(const std::vector<std::string>& entries);

// The process's environment as "NAME=value" entries, in the system's order.
std::vector<std::string> ProcessEnvironment();

}  // namespace tandor

#endif  // TANDOR_FRONTEND_ENVIRONMENT_H_
