// Reads arbitrary bytes as the files that bring adapters: an extension file
// (the adapter file format: "adapters" and "schema") and the adapters option's
// array of records. Every record that reads is turned into an adapter, which
// decodes its "config" for its type; the schema entries and the adapters'
// models go into a store as the loaders put them there, and the adapters'
// consumed and produced names are matched against it. A record that reads
// must be written again and read back to the same text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/adapter_holder.h"
#include "adapters/registry.h"
#include "base/json.h"
#include "testing/fuzz/fuzz_support.h"
#include "store/storage.h"

namespace tandor::fuzz {
namespace {

std::string Encode(const AdapterConfig& record) {
  JsonWriter writer;
  record.WriteJson(writer);
  return writer.error() ? "" : writer.str();
}

void CheckRecordRoundTrip(const AdapterConfig& record) {
  const std::string written = Encode(record);
  if (written.empty()) return;
  Result<Value> json = ParseJson(written);
  Check(json.ok(), "a written adapter record is JSON");
  Result<std::shared_ptr<AdapterConfig>> again = AdapterConfig::FromJson(json.value());
  Check(again.ok(), "a written adapter record reads back");
  Check(Encode(*again.value()) == written, "a written adapter record reads back unchanged");
}

// What the loaders do with one record, short of running it.
void LoadRecord(const std::shared_ptr<AdapterConfig>& record, Storage& store) {
  CheckRecordRoundTrip(*record);
  Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
  if (!adapter.ok()) return;
  if (store.ValidateAndInitializeSchema(adapter.value()->GetModel())) return;
  for (const std::string& pattern : adapter.value()->Consumes()) {
    store.GetWildCardPatternMatches(pattern);
  }
  for (const std::string& pattern : adapter.value()->Produces()) {
    store.GetWildCardPatternMatches(pattern);
  }
}

Storage RunStore() {
  Storage store = Storage::NewStorage(ScratchDir()).value();
  Check(!store.Initialize(TypedSchema()), "the typed schema is accepted");
  return store;
}

void ReadExtensionFile(const std::string& path) {
  Result<std::unique_ptr<ExtensionReader>> reader = GetExtensionReader(path);
  if (!reader.ok()) return;
  Storage store = RunStore();
  if (store.ValidateAndInitializeSchema(reader.value()->GetSchema())) return;
  for (const auto& record : reader.value()->GetAdapters()) LoadRecord(record, store);
}

void ReadAdapterArray(std::string_view text) {
  Result<Value> json = ParseJson(text);
  if (!json.ok() || !json.value().is<ValueList>()) return;
  Storage store = RunStore();
  for (const Value& element : json.value().as<ValueList>()) {
    Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(element);
    if (record.ok()) LoadRecord(record.value(), store);
  }
}

}  // namespace
}  // namespace tandor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandor::fuzz;
  ReadExtensionFile(WriteInput("extension.json", data, size));
  ReadAdapterArray(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
