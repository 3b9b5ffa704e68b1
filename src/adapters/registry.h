#ifndef TANDOR_ADAPTERS_REGISTRY_H_
#define TANDOR_ADAPTERS_REGISTRY_H_

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "manager/adapter.h"
#include "store/adapter_config.h"

namespace tandor {

// Makes an adapter of one type from its record. The adapter keeps that very
// record (not a copy), so a status set through the adapter is the record's.
using AdapterInitializer =
    std::function<Result<std::shared_ptr<Adapter>>(std::shared_ptr<AdapterConfig> conf)>;

// Stores `initializer` under the lower-cased `type`, replacing an earlier
// registration of the same key. The built-in types ("json" and
// "ConfiguredExecutable": the configured executable adapter; "default": the
// default adapter) are registered on the registry's first use, whatever the
// order in which the program's parts are initialised. Thread-safe.
void RegisterAdapter(std::string_view type, AdapterInitializer initializer);

// Makes the adapter for `conf` with the initializer registered under its type
// (letter case ignored) and returns the initializer's adapter or error
// unchanged. Fails with "cannot find implementation for adapter type '%s'"
// (the type as the record spells it) for an unknown type. Refuses, before
// looking at the type, a name that could not serve as the folder of the
// adapter's tool logs: one containing "/" or a NUL byte, or "." or "..".
// Never changes the status. Thread-safe.
Result<std::shared_ptr<Adapter>> AdapterFromConfig(std::shared_ptr<AdapterConfig> conf);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_REGISTRY_H_
