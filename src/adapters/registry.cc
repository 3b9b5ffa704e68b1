#include "adapters/registry.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "adapters/default_adapter.h"
#include "adapters/executable_adapter.h"
#include "base/format.h"
#include "base/mutex.h"
#include "base/names.h"

namespace tandor {
namespace {

// The type registry. Built on first use with the built-in types, so that no
// registration depends on the order in which static objects of different
// libraries are initialised.
class Registry {
 public:
  static Registry& Get() {
    static Registry* registry = new Registry();  // never destroyed: used until exit
    return *registry;
  }

  void Register(std::string_view type, AdapterInitializer initializer) {
    MutexLock lock(mu_);
    initializers_[ToLowerText(type)] = std::move(initializer);
  }

  // A copy, so that the initializer runs without the lock.
  AdapterInitializer Find(std::string_view type) const {
    MutexLock lock(mu_);
    auto it = initializers_.find(ToLowerText(type));
    return it == initializers_.end() ? AdapterInitializer() : it->second;
  }

 private:
  Registry() {
    initializers_["json"] = registerFunc;
    initializers_["configuredexecutable"] = registerFunc;
    initializers_["default"] = defaultAdapterRegister;
  }

  mutable Mutex mu_;
  std::map<std::string, AdapterInitializer> initializers_ GUARDED_BY(mu_);
};

bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// The adapter's name names the folder of its tool logs below ".tandor", where
// "schema.json" is the saved schema file, and it reports the adapter's events
// on the console and in the log, where a line break would forge a line and an
// escape sequence would reach the terminal.
Error CheckAdapterName(const std::string& name) {
  bool unsafe = name.empty() || name == "." || name == ".." ||
                name.find('/') != std::string::npos || HasControlCharacter(name) ||
                ToLowerText(name) == "schema.json";
  if (!unsafe) return Error();
  return Error(Format(
      "invalid adapter name %q: an adapter name names the folder of its tool logs and must not "
      "be empty, nor hold \"/\" or a control character, nor be \".\", \"..\" or "
      "\"schema.json\" in any letter case",
      name));
}

}  // namespace

void RegisterAdapter(std::string_view type, AdapterInitializer initializer) {
  Registry::Get().Register(type, std::move(initializer));
}

Result<std::shared_ptr<Adapter>> AdapterFromConfig(std::shared_ptr<AdapterConfig> conf) {
  if (Error e = CheckAdapterName(conf->GetName())) return e;
  AdapterInitializer initializer = Registry::Get().Find(conf->GetType());
  if (!initializer) {
    return Error(Format("cannot find implementation for adapter type '%s'", conf->GetType()));
  }
  return initializer(std::move(conf));
}

}  // namespace tandor
