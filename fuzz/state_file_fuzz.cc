// Reads arbitrary bytes as a state file (--state, --get): the resource data
// object against the built-in schema alone and against a run's store with
// resources of every type, and the adapter records. Whatever is read must be
// written again, and what is written must read back to the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "testing/fuzz/fuzz_support.h"
#include "store/state_file.h"
#include "store/storage.h"

namespace tandor::fuzz {
namespace {

const Storage& RunStore() {
  static const Storage* store = [] {
    auto* made = new Storage(Storage::NewStorage(ScratchDir()).value());
    Check(!made->Initialize(TypedSchema()), "the typed schema is accepted");
    return made;
  }();
  return *store;
}

// The state file as the program writes it, or "" when it has no JSON form (a
// float that is not a number).
std::string Encode(const StateFile& state) {
  JsonWriter writer(2);
  writer.BeginObject();
  writer.Key("data");
  if (state.data.WriteDataObject(writer)) return "";
  writer.Key("adapters");
  writer.BeginArray();
  for (const auto& adapter : state.adapters) adapter->WriteJson(writer);
  writer.EndArray();
  writer.EndObject();
  return writer.error() ? "" : writer.str();
}

void CheckRoundTrip(const StateFile& state, const Storage* existing) {
  const std::string written = Encode(state);
  if (written.empty()) return;
  const std::string path = WriteInput("written.json", written.data(), written.size());
  Result<StateFile> again = StateFromFile(path, existing, ScratchDir());
  Check(again.ok(), "a state file the program wrote reads back");
  Check(Encode(again.value()) == written, "a written state file reads back unchanged");
}

}  // namespace
}  // namespace tandor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandor;
  using namespace tandor::fuzz;
  const std::string path = WriteInput("state.json", data, size);
  for (const Storage* existing : {static_cast<const Storage*>(nullptr), &RunStore()}) {
    Result<StateFile> state = StateFromFile(path, existing, ScratchDir());
    if (state.ok()) CheckRoundTrip(state.value(), existing);
  }
  return 0;
}
