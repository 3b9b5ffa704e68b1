/*
 * Implements the record side of an adapter by forwarding to one shared configuration record, and
 * derives from an adapter's own declarations what the views show. No state is kept here beside the
 * record pointer, so a change made through the adapter is seen by every holder of that record, and
 * the other way round.
 */
#include "manager/adapter.h"

#include <algorithm>
#include <utility>

namespace tandor {

AdapterBase::AdapterBase(std::shared_ptr<AdapterConfig> config)
    : config_(std::move(config)) {}

std::shared_ptr<AdapterConfig> AdapterBase::AsAdapterConfig() const { return config_; }
const std::optional<Value>& AdapterBase::GetConfig() const { return config_->GetConfig(); }
const SchemaMap& AdapterBase::GetModel() const { return config_->GetModel(); }
const std::string& AdapterBase::GetName() const { return config_->GetName(); }
const std::string& AdapterBase::GetStage() const { return config_->GetStage(); }
std::string AdapterBase::GetStatus() const { return config_->GetStatus(); }
const std::string& AdapterBase::GetType() const { return config_->GetType(); }

void AdapterBase::SetConfig(std::optional<Value> config) {
  config_->SetConfig(std::move(config));
}
void AdapterBase::SetModel(SchemaMap model) { config_->SetModel(std::move(model)); }
void AdapterBase::SetStage(std::string stage) { config_->SetStage(std::move(stage)); }
void AdapterBase::SetStatus(std::string status) { config_->SetStatus(std::move(status)); }
std::string AdapterBase::String() const { return config_->String(); }

bool IsDefaultAdapter(const Adapter& adapter) {
  return adapter.AsAdapterConfig()->GetType() == kDefaultAdapterType;
}

AdapterDetail DeclaredDetail(const Adapter& adapter) {
  // `optional` starts as the full Consumes() list and is reduced below.
  AdapterDetail detail{adapter.GetName(), adapter.GetStage(), adapter.GetType(),
                       adapter.Requires(), adapter.Consumes(), adapter.Produces()};
  const std::vector<std::string>& required = detail.required;
  // Names match as exact text, so a pattern stays even if it covers a required name. Consuming a,
  // b, c and requiring b leaves a, c in their declared order.
  detail.optional.erase(
      std::remove_if(detail.optional.begin(), detail.optional.end(),
                     [&required](const std::string& name) {
                       return std::find(required.begin(), required.end(), name) != required.end();
                     }),
      detail.optional.end());
  return detail;
}

}  // namespace tandor
