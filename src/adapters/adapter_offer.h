#ifndef TANDOR_ADAPTERS_ADAPTER_OFFER_H_
#define TANDOR_ADAPTERS_ADAPTER_OFFER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "store/adapter_config.h"

namespace tandor {

// Whatever takes an adapter into the run: TandorManager::AddAdapter or a
// State's or extension manager's AddAdapter.
using AdapterAdder = std::function<AddAdapterResult(std::shared_ptr<Adapter>)>;

// Where a loader records a warning (a WARNING event of the run).
using WarningSink = std::function<void(std::string_view)>;

// Makes the adapter of `record` (AdapterFromConfig). When the record or its
// "config" holds members that no key matches, they are named first in one
// warning through `warn` ("adapter build: unknown member stages; unknown
// config members requires, produces"), whether or not an adapter comes of
// it: a misspelt key is otherwise ignored without a word.
Result<std::shared_ptr<Adapter>> MakeAdapter(const std::shared_ptr<AdapterConfig>& record,
                                             const WarningSink& warn);

// Makes the adapter of `record` (MakeAdapter), sets it "loaded" and offers it
// through `add`. The error is the record's, when it makes no adapter;
// otherwise the answer of `add`, whose refusal of a taken name reads
// DuplicateAdapterMessage.
Result<AddAdapterResult> OfferRecord(const std::shared_ptr<AdapterConfig>& record,
                                     const AdapterAdder& add, const WarningSink& warn);

// "an adapter named <name> already exists. Adapter name must be unique"
std::string DuplicateAdapterMessage(std::string_view name);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_ADAPTER_OFFER_H_
