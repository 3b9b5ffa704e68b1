#ifndef TANDOR_ADAPTERS_CACHE_CONFIG_H_
#define TANDOR_ADAPTERS_CACHE_CONFIG_H_

#include <optional>
#include <string>
#include <vector>

#include "adapters/config_json.h"
#include "base/error.h"

namespace tandor {

// What a tool's result depends on beyond its command and its data exchange
// file, and what it makes: the "cache" member of an executable adapter's
// configuration. An adapter that has one is not run again while nothing of
// it changed.
struct CacheConfig {
  // Patterns of the files whose content the result depends on, relative to
  // the working folder (may be empty).
  std::vector<std::string> inputs;
  // Patterns of the files the tool makes.
  std::vector<std::string> outputs;
  // Names of environment variables whose values the result depends on.
  std::vector<std::string> env;
};

// Reads "cache" through `reader` into `out` (left empty when the member is
// absent), and adds the members of "cache" that are none of its keys to
// `unknown` as "cache.<member>", for the warning about ignored members. Errors (ConfigReader::Fail, naming the adapter): not an object,
// "inputs" missing, a list that is not of strings, a pattern that is empty,
// absolute or climbs out of the working folder with "..", an empty variable
// name.
Error ReadCacheConfig(const ConfigReader& reader, std::optional<CacheConfig>* out,
                      std::vector<std::string>* unknown);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_CACHE_CONFIG_H_
