// Reads arbitrary bytes as the data exchange file a tool writes back: the
// values of the produced resources (a store with resources of every type),
// then what the adapter does with them (the produced values set in the run's
// store, the merge of the file's store into it) and the adapter records the
// file lists. Every JSON value of the file and every value read is converted
// to every type. A data object that reads must be written again and read back
// to the same text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "adapters/adapter_holder.h"
#include "adapters/registry.h"
#include "base/json.h"
#include "testing/fuzz/fuzz_support.h"
#include "store/convert.h"
#include "store/data_setter.h"
#include "store/storage.h"

namespace tandor::fuzz {
namespace {

constexpr std::string_view kTypes[] = {"int",     "float",  "string", "bool",  "[]string",
                                       "[]int",   "[]bool", "[]float", "Int", "map"};
// The converted values of one input are bounded, so that a long list of
// values does not make one input slow.
constexpr int kMaxConvertedValues = 256;

// The run's store, written directly (the manager's checks are the store's).
class StoreSetter : public DataSetter {
 public:
  explicit StoreSetter(Storage& store) : store_(store) {}
  Error Set(const std::string& name, const Value& value) override { return store_.Set(name, value); }
  Error Append(const std::string& name, const Value& value) override {
    return store_.Append(name, value);
  }

 private:
  Storage& store_;
};

// The store a data exchange file is read into: the produced resources only.
Storage FileStore() {
  Storage store;
  Check(!store.Initialize(TypedSchema()), "the typed schema is accepted");
  return store;
}

// The run's store: the built-in resources and the typed ones.
Storage RunStore() {
  Storage store = Storage::NewStorage(ScratchDir()).value();
  Check(!store.Initialize(TypedSchema()), "the typed schema is accepted");
  return store;
}

void ConvertToEveryType(const Value& value) {
  for (std::string_view type : kTypes) {
    Result<Value> converted = Convert(value, type);
    if (converted.ok()) ToText(converted.value());
  }
}

// Converts `value` and, depth first, the values inside it, until `budget`
// is spent.
void ConvertTree(const Value& value, int& budget) {
  if (budget-- <= 0) return;
  ConvertToEveryType(value);
  if (const auto* list = value.get_if<ValueList>()) {
    for (const Value& element : *list) ConvertTree(element, budget);
  } else if (const auto* object = value.get_if<ValueObject>()) {
    for (const auto& member : *object) ConvertTree(member.second, budget);
  }
}

void CheckRoundTrip(const Storage& file_store) {
  Result<std::string> written = file_store.MarshalJSON();
  if (!written.ok()) return;
  Storage again = FileStore();
  Check(!again.UnmarshalJSON(written.value()), "a written data object reads back");
  Result<std::string> rewritten = again.MarshalJSON();
  Check(rewritten.ok() && rewritten.value() == written.value(),
        "a written data object reads back unchanged");
}

// deSerializeState: the produced values, then the merge.
void ReadBack(const Storage& file_store) {
  Storage run = RunStore();
  StoreSetter setter(run);
  for (std::string_view pattern : {"fuzz.*", "fuzz.list.*", "deep.name.of.a.value"}) {
    for (const std::string& name : file_store.GetWildCardPatternMatches(pattern)) {
      Result<Value> value = file_store.Get(name);
      if (!value.ok() || value.value().is_none()) continue;
      ConvertToEveryType(value.value());
      if (setter.Set(name, value.value())) return;
    }
  }
  (void)Storage::MergeStorage(run, file_store, setter);  // a refused merge is a valid outcome
}

void ReadAdapters(const Value& json) {
  AdapterHolder holder;
  if (holder.FromJson(json)) return;
  // A refused record is a valid outcome; only a crash is a finding.
  for (const auto& record : holder.Adapters) (void)AdapterFromConfig(record);
}

}  // namespace
}  // namespace tandor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandor;
  using namespace tandor::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Storage file_store = FileStore();
  if (!file_store.UnmarshalJSON(text)) {
    CheckRoundTrip(file_store);
    ReadBack(file_store);
  }
  Result<Value> json = ParseJson(text);
  if (json.ok()) {
    int budget = kMaxConvertedValues;
    ConvertTree(json.value(), budget);
    ReadAdapters(json.value());
  }
  return 0;
}
