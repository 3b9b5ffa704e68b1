// Reads arbitrary bytes as a model file (--model) and as the saved schema file
// of a working directory, and adds the entries to a store as those readers
// do. A model that reads must be encoded again and read back to the same
// schema.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/fs.h"
#include "testing/fuzz/fuzz_support.h"
#include "store/schema_file.h"
#include "store/storage.h"

namespace tandor::fuzz {
namespace {

// A working directory whose saved schema file each input replaces.
const std::string& WorkingDir() {
  static const std::string dir = [] {
    std::string made = JoinPath(ScratchDir(), "cwd");
    Check(!MakeDirs(JoinPath(made, ".tandor"), 0700), "the working directory is made");
    return made;
  }();
  return dir;
}

void ReadModelFile(std::string_view text) {
  Result<Model> model = ParseModel(text);
  if (!model.ok()) return;
  const std::string encoded = EncodeModel(model.value());
  Result<Model> again = ParseModel(encoded);
  Check(again.ok(), "an encoded model reads back");
  Check(again.value().schema == model.value().schema, "an encoded model reads back unchanged");
  Storage store = Storage::NewStorage(ScratchDir()).value();
  if (store.ValidateAndInitializeSchema(model.value().schema)) return;
  Result<std::string> data = store.MarshalJSON();
  Check(data.ok(), "a store without values has a data object");
  store.Schema();
}

void ReadSavedSchema(const uint8_t* data, size_t size) {
  WriteInput(".tandor/schema.json", data, size, WorkingDir());
  (void)validateAndGetSchemaFromSchemaFile(WorkingDir());  // a refused file is a valid outcome
  Result<Storage> store = Storage::NewStorage(WorkingDir());
  if (store.ok()) store.value().Schema();
}

}  // namespace
}  // namespace tandor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandor::fuzz;
  ReadModelFile(std::string_view(reinterpret_cast<const char*>(data), size));
  ReadSavedSchema(data, size);
  return 0;
}
