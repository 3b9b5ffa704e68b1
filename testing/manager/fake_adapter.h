#ifndef TANDOR_TESTING_MANAGER_FAKE_ADAPTER_H_
#define TANDOR_TESTING_MANAGER_FAKE_ADAPTER_H_

// The adapter of unit tests: fixed consume and produce lists, and a body for
// Execute given by the test.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "store/adapter_config.h"

namespace tandor::test_support {

class FakeAdapter : public AdapterBase {
 public:
  // What Execute does; an empty Work succeeds at once.
  using Work = std::function<Error(State&)>;

  FakeAdapter(std::string name, std::vector<std::string> consumes,
              std::vector<std::string> produces, std::string stage, std::string type,
              Work work)
      : AdapterBase(std::make_shared<AdapterConfig>(std::move(name), std::move(type),
                                                    std::move(stage),
                                                    std::string(kStatusLoaded))),
        consumes_(std::move(consumes)),
        produces_(std::move(produces)),
        work_(std::move(work)) {}

  std::vector<std::string> Consumes() const override { return consumes_; }
  std::vector<std::string> Produces() const override { return produces_; }
  Error Execute(State& state) override { return work_ ? work_(state) : Error(); }

 private:
  std::vector<std::string> consumes_;
  std::vector<std::string> produces_;
  Work work_;
};

// A "loaded" FakeAdapter; by default of stage "build" and type "fake" (a
// `type` of "default" makes it a default adapter to the manager).
inline std::shared_ptr<FakeAdapter> MakeFakeAdapter(std::string name,
                                                    std::vector<std::string> consumes = {},
                                                    std::vector<std::string> produces = {},
                                                    std::string stage = "build",
                                                    std::string type = "fake",
                                                    FakeAdapter::Work work = nullptr) {
  return std::make_shared<FakeAdapter>(std::move(name), std::move(consumes), std::move(produces),
                                       std::move(stage), std::move(type), std::move(work));
}

}  // namespace tandor::test_support

#endif  // TANDOR_TESTING_MANAGER_FAKE_ADAPTER_H_
