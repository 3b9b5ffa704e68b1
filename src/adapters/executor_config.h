#ifndef TANDOR_ADAPTERS_EXECUTOR_CONFIG_H_
#define TANDOR_ADAPTERS_EXECUTOR_CONFIG_H_

#include <optional>

#include "adapters/config_json.h"
#include "base/error.h"
#include "process/tool_executor.h"

namespace tandor {

// Reads the member "executor" of an adapter's configuration, which says where
// its tool runs:
//   {"type": "local"}
//   {"type": "slurm", "cpus": 4, "memory": "8G", "time": "00:30:00",
//    "partition": "batch", "args": ["--account=ci"]}
// "type" is required ("local" or "slurm", in any letter case); every other
// member is optional and read only for "slurm": "cpus" a whole number of at
// least 1, "memory" a size (digits, then K, M, G or T), "time" a Slurm time
// limit (minutes, "M:S", "H:M:S", "D-H", "D-H:M" or "D-H:M:S"), "partition" a
// text, "args" a list of texts. An absent member or JSON null leaves `out`
// empty. The members it does not read (a Slurm request for the local
// executor, a misspelt one) count among the reader's unknown members, as
// "executor.<name>". Errors (naming the adapter): a type that is missing or
// unknown, a member of the wrong form.
Error ReadExecutor(const ConfigReader& reader, std::optional<ToolExecutor>* out);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_EXECUTOR_CONFIG_H_
