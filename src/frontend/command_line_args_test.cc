#include "frontend/command_line_args.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "frontend/tandor.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;

// A Tandor whose manager reads its saved schema from an empty scratch folder
// and records into a recorder of its own.
class OptionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<SimpleEventRecorder>();
    Result<std::shared_ptr<TandorManager>> manager =
        TandorManager::NewTandorManager({.working_dir = dir_.path(), .recorder = recorder_});
    ASSERT_OK(manager);
    tandor_.manager = manager.value();
    tandor_.recorder = recorder_;
  }

  // The messages recorded so far.
  std::vector<std::string> Messages() {
    std::shared_ptr<EventStream> events = recorder_->Listen();
    recorder_->Reset();
    std::vector<std::string> messages;
    while (std::optional<AuditEvent> event = events->Next()) messages.push_back(event->Message);
    return messages;
  }

  test_support::TempDir dir_;
  std::shared_ptr<SimpleEventRecorder> recorder_;
  Tandor tandor_{{}};
};

TEST_F(OptionHandlerTest, StageNamesAreLowerCasedWithUnicodeRules) {
  const OptionMap options = NewOptionMap();
  EXPECT_EQ(options.at("--stage")->Handle(tandor_, {"BUILD"}), std::nullopt);
  EXPECT_EQ(options.at("--stage")->Handle(tandor_, {"\xc3\x89TAPE"}), std::nullopt);  // ÉTAPE
  EXPECT_THAT(tandor_.stages, ElementsAre("build", "\xc3\xa9tape"));
}

TEST_F(OptionHandlerTest, LogModesAccumulate) {
  const OptionMap options = NewOptionMap();
  options.at("--verbose")->Handle(tandor_, {});
  options.at("--debug")->Handle(tandor_, {});
  options.at("--verbose")->Handle(tandor_, {});
  EXPECT_THAT(recorder_->GetLogModes(), ElementsAre("verbose", "debug", "verbose"));
  EXPECT_THAT(Messages(), ElementsAre());
}

}  // namespace
}  // namespace tandor
