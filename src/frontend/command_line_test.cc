#include "frontend/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/command_line_args.h"
#include "frontend/shortcuts.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using Words = std::vector<std::string>;

// An option use as one text: the word and its arguments, separated by blanks.
std::string Text(const OptionUse& use) {
  std::string text = use.word;
  for (const std::string& arg : use.args) text += " " + arg;
  return text;
}

Words Texts(const std::vector<OptionUse>& uses) {
  Words texts;
  for (const OptionUse& use : uses) texts.push_back(Text(use));
  return texts;
}

TEST(ParseCommandLineTest, WordsBecomeTheStartupSteps) {
  struct Case {
    Words args;
    std::string shortcut;  // Text of the shortcut, "" for none
    std::string error;
    Words pass0, pass1, pass2, resources;
  };
  const Case cases[] = {
      {{}, "", "", {}, {}, {}, {}},
      // Each option goes to its pass, in command-line order within it.
      {{"--out", "o.json", "--stage", "Build", "x=1", "--adapters", "a.json", "--model", "m",
        "--state", "s.json", "--stage", "test", "y=2"},
       "",
       "",
       {"--stage Build", "--model m", "--stage test"},
       {"--out o.json"},
       {"--adapters a.json", "--state s.json"},
       {"x=1", "y=2"}},
      {{"--schema", "--verbose", "--debug", "--no-cache", "--report", "r.html", "--trace", "t.json",
        "--graph", "g.dot", "--log", "l.log"},
       "",
       "",
       {},
       {"--verbose", "--debug", "--no-cache", "--report r.html", "--trace t.json", "--graph g.dot",
        "--log l.log"},
       {"--schema"},
       {}},
      // An option's argument is taken as it is.
      {{"--out", "--help", "--log", "--verbose"},
       "",
       "",
       {},
       {"--out --help", "--log --verbose"},
       {},
       {}},
      // A shortcut ends the walk and takes every later word; what came before
      // never runs.
      {{"--stage", "build", "x=1", "--help", "a", "--out"}, "--help a --out", "", {}, {}, {}, {}},
      {{"--get", "--verbose"}, "--get --verbose", "", {}, {}, {}, {}},
      {{"version"}, "version", "", {}, {}, {}, {}},
      {{"-h"}, "-h", "", {}, {}, {}, {}},
      // Words are compared exactly.
      {{"-H", "--Stage", "plain"}, "", "", {}, {}, {}, {"-H", "--Stage", "plain"}},
      // Too few arguments: nothing runs.
      {{"--stage", "build", "--out"},
       "",
       "The --out option takes 1 arguments. Please run the --help option for usage information",
       {},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args, {"TANDOR_X=1"});
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(line.shortcut ? Text(*line.shortcut) : "", c.shortcut) << what;
    EXPECT_EQ(line.error, c.error) << what;
    EXPECT_EQ(Texts(line.passes[0]), c.pass0) << what;
    EXPECT_EQ(Texts(line.passes[1]), c.pass1) << what;
    EXPECT_EQ(Texts(line.passes[2]), c.pass2) << what;
    EXPECT_EQ(line.resources, c.resources) << what;
    // The environment matters only to a start-up that runs its steps.
    EXPECT_EQ(line.environment.size(), c.shortcut.empty() && c.error.empty() ? 1u : 0u) << what;
  }
}

TEST(ParseCommandLineTest, TheEnvironmentGivesItsSettingsInItsOrder) {
  const CommandLine line = ParseCommandLine(
      {"x=1"}, {"TANDOR_B_C=2", "PATH=/bin", "TANDOR_ADAPTERS=a.json", "tandor_a=1", "TANDOR_A=1"});
  std::vector<std::string> names;
  for (const EnvironmentSetting& setting : line.environment) names.push_back(setting.name);
  EXPECT_THAT(names, ElementsAre("B.C", "ADAPTERS", "A"));
  EXPECT_EQ(line.environment[1].kind, EnvironmentSetting::Kind::kAdapterFile);
}

// Every word that has a handler is read as its option or shortcut: a handler
// the walk never reached would leave its option a resource argument.
TEST(ParseCommandLineTest, EveryHandledWordIsRecognised) {
  for (const auto& [word, handler] : NewOptionMap()) {
    const CommandLine line = ParseCommandLine({word, "arg"}, {});
    size_t found = 0;
    for (const std::vector<OptionUse>& pass : line.passes) {
      for (const OptionUse& use : pass) found += use.word == word ? 1 : 0;
    }
    EXPECT_EQ(found, 1u) << word;
  }
  for (const auto& [word, processor] : NewShortcutMap()) {
    const CommandLine line = ParseCommandLine({word}, {});
    ASSERT_TRUE(line.shortcut) << word;
    EXPECT_EQ(line.shortcut->word, word);
  }
}

}  // namespace
}  // namespace tandor
