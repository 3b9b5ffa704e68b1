#include "adapters/adapter_offer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/registry.h"
#include "base/format.h"
#include "manager/status_change.h"

namespace tandor {
namespace {

// A name from a file as the warning shows it: as written when it is plain
// printable text, else in its quoted form, so that no name can break or
// forge an event line.
std::string Shown(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < 0x7f && c != '"' && c != '\\' && c != ',' && c != ';';
  });
  return plain ? std::string(name) : Quote(name);
}

// "member a" or "members a, b".
std::string MemberList(std::string_view kind, const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (const std::string& name : names) shown.push_back(Shown(name));
  return Format("unknown %smember%s %s", kind, names.size() == 1 ? "" : "s",
                JoinTexts(shown, ", "));
}

}  // namespace

Result<std::shared_ptr<Adapter>> MakeAdapter(const std::shared_ptr<AdapterConfig>& record,
                                             const WarningSink& warn) {
  Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
  std::vector<std::string> parts;
  if (!record->GetUnknownMembers().empty()) {
    parts.push_back(MemberList("", record->GetUnknownMembers()));
  }
  if (!record->GetUnknownConfigMembers().empty()) {
    parts.push_back(MemberList("config ", record->GetUnknownConfigMembers()));
  }
  if (!parts.empty()) {
    warn(Format("adapter %s: %s", Shown(record->GetName()), JoinTexts(parts, "; ")));
  }
  return adapter;
}

Result<AddAdapterResult> OfferRecord(const std::shared_ptr<AdapterConfig>& record,
                                     const AdapterAdder& add, const WarningSink& warn) {
  Result<std::shared_ptr<Adapter>> adapter = MakeAdapter(record, warn);
  if (!adapter.ok()) return adapter.error();
  ChangeStatus(*adapter.value(), StatusChange::kLoad);
  return add(adapter.value());
}

std::string DuplicateAdapterMessage(std::string_view name) {
  return Format("an adapter named %s already exists. Adapter name must be unique", name);
}

}  // namespace tandor
