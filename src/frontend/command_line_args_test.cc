#include "frontend/command_line_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;

// Options handled with a manager that reads its saved schema from an empty
// scratch folder and records into a recorder of its own.
class OptionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<SimpleEventRecorder>();
    Result<std::shared_ptr<TandorManager>> manager =
        TandorManager::NewTandorManager({.working_dir = dir_.path(), .recorder = recorder_});
    ASSERT_OK(manager);
    manager_ = manager.value();
  }

  // Handles `word` with `args` the way the start-up does.
  ExitCode Handle(const std::string& word, const std::vector<std::string>& args) {
    return options_.at(word)->Handle({*manager_, *recorder_, output_}, settings_, args);
  }

  // The messages recorded so far.
  std::vector<std::string> Messages() {
    // Opened before the reset; the stream still delivers the events recorded up to then.
    std::shared_ptr<EventStream> events = recorder_->Listen();
    recorder_->Reset();
    std::vector<std::string> messages;
    while (std::optional<AuditEvent> event = events->Next()) messages.push_back(event->Message);
    return messages;
  }

  test_support::TempDir dir_;
  std::shared_ptr<SimpleEventRecorder> recorder_;
  std::shared_ptr<TandorManager> manager_;
  const Output output_;
  const OptionMap options_ = NewOptionMap();
  RunSettings settings_;
};

TEST_F(OptionHandlerTest, StageNamesAreLowerCasedWithUnicodeRules) {
  EXPECT_EQ(Handle("--stage", {"BUILD"}), std::nullopt);
  EXPECT_EQ(Handle("--stage", {"\xc3\x89TAPE"}), std::nullopt);  // ÉTAPE
  EXPECT_THAT(settings_.stages, ElementsAre("build", "\xc3\xa9tape"));
}

TEST_F(OptionHandlerTest, LogModesAccumulate) {
  Handle("--verbose", {});
  Handle("--debug", {});
  Handle("--verbose", {});
  EXPECT_THAT(recorder_->GetLogModes(), ElementsAre("verbose", "debug", "verbose"));
  EXPECT_THAT(Messages(), ElementsAre());
}

// What an option decides for the run is in the settings it is given; a
// repeated option replaces its file.
TEST_F(OptionHandlerTest, FileOptionsSetTheirFileInTheSettings) {
  for (const auto& [word, file] : std::vector<std::pair<std::string, std::string*>>{
           {"--out", &settings_.state_file},
           {"--log", &settings_.log_file},
           {"--report", &settings_.view_files.report},
           {"--trace", &settings_.view_files.trace},
           {"--graph", &settings_.view_files.graph},
       }) {
    EXPECT_EQ(Handle(word, {"first"}), std::nullopt) << word;
    EXPECT_EQ(Handle(word, {"second"}), std::nullopt) << word;
    EXPECT_EQ(*file, "second") << word;
  }
  EXPECT_TRUE(settings_.cache.enabled);
  EXPECT_EQ(Handle("--no-cache", {}), std::nullopt);
  EXPECT_FALSE(settings_.cache.enabled);
  EXPECT_THAT(Messages(), ElementsAre("Writing logs to first", "Writing logs to second"));
}

}  // namespace
}  // namespace tandor
