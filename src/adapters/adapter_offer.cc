/*
 * Turns a record into an adapter and hands it to the callback that adds it to a run.
 */
#include "adapters/adapter_offer.h"

#include "adapters/registry.h"
#include "base/format.h"
#include "manager/status_change.h"

namespace tandor {

Result<AddAdapterResult> OfferRecord(const std::shared_ptr<AdapterConfig>& record,
                                     const AdapterAdder& add) {
  Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
  if (!adapter.ok()) return adapter.error();
  // The status is set before the offer, so add receives an adapter already marked.
  ChangeStatus(*adapter.value(), StatusChange::kLoad);
  return add(adapter.value());
}

std::string DuplicateAdapterMessage(std::string_view name) {
  return Format("an adapter named %s already exists. Adapter name must be unique", name);
}

}  // namespace tandor
