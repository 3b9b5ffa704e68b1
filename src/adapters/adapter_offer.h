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

// Makes the adapter of `record` (AdapterFromConfig), sets it "loaded" and
// offers it through `add`. The error is the record's, when it makes no
// adapter; otherwise the answer of `add`, whose refusal of a taken name reads
// DuplicateAdapterMessage.
Result<AddAdapterResult> OfferRecord(const std::shared_ptr<AdapterConfig>& record,
                                     const AdapterAdder& add);

// "an adapter named <name> already exists. Adapter name must be unique"
std::string DuplicateAdapterMessage(std::string_view name);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_ADAPTER_OFFER_H_
