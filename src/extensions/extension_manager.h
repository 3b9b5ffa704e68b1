#ifndef TANDOR_EXTENSIONS_EXTENSION_MANAGER_H_
#define TANDOR_EXTENSIONS_EXTENSION_MANAGER_H_

#include <memory>
#include <string_view>

#include "base/error.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "manager/tandor_manager.h"
#include "store/schema.h"

namespace tandor {

// What the extension loader needs of the run.
class ExtensionManager {
 public:
  virtual ~ExtensionManager() = default;
  // Offers an adapter to the run: accepted false (and no error) when an
  // adapter of that name is already in it.
  virtual AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter) = 0;
  // Adds schema entries to the run's store.
  virtual Error ExtendState(const SchemaMap& schema) = 0;
  // Records a warning event; `message` is shown as it is.
  virtual void LogWarning(std::string_view message) = 0;
};

// The run's manager in the role of the ExtensionManager.
class TandorExtensionManager : public ExtensionManager {
 public:
  explicit TandorExtensionManager(TandorManager& manager) : manager_(manager) {}

  AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter) override {
    return manager_.AddAdapter(std::move(adapter));
  }
  Error ExtendState(const SchemaMap& schema) override { return manager_.ExtendState(schema); }
  void LogWarning(std::string_view message) override { manager_.LogWarning(message); }

 private:
  TandorManager& manager_;
};

}  // namespace tandor

#endif  // TANDOR_EXTENSIONS_EXTENSION_MANAGER_H_
