/*
 * Checks name and pattern matching against small tables of expected answers. The pattern cases
 * cover segment counts, wildcards, "_" folding and letters beyond ASCII, and the later tests cover
 * list membership and lowering on their own. Lowering of non-ASCII letters needs the C.UTF-8
 * locale on the machine, as without it those letters stay unchanged.
 */
#include "base/names.h"

#include <gtest/gtest.h>

namespace tandor {
namespace {

TEST(MatchesPatternTest, SegmentRules) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const Case cases[] = {
      {"Project.*", "project.name", true},
      {"project.*", "project.name.first", false},
      {"project.*", "project", false},
      {"*", "build", true},
      {"*", "", true},
      {"", "", true},
      {"a.*", "*.b", true},  // a wildcard on each side
      {"proj*.name", "project.name", false},
      {"proj*.name", "PROJ*.name", true},
      {"a..b", "a.*.b", true},  // the empty middle segment is one segment
      {"a..b", "a.b", false},
      {"a.b.", "a.b", false},
      {"APP.Port", "app.port", true},
      // "_" counts as "." on both sides, as in the store's names.
      {"my_tool.url", "my.tool.url", true},
      {"my.tool.url", "MY_TOOL_URL", true},
      {"my_tool.*", "my.tool.url", true},
      {"my_*", "my.tool.url", false},
      {"*_*", "a.b", true},
  };
  // Runs each pair in both orders, so a rule that favours one side would fail here.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.a, c.b), c.match) << c.a << " vs " << c.b;
    EXPECT_EQ(MatchesPattern(c.b, c.a), c.match) << c.b << " vs " << c.a << " (symmetric)";
  }
}

// Lowering maps capital ẞ to ß, which makes the second pair equal, but ß is not turned into "ss".
TEST(MatchesPatternTest, IgnoresCaseBeyondAscii) {
  EXPECT_FALSE(MatchesPattern("ÄPFEL.Größe", "äpfel.grösse"));  // no ß expansion
  EXPECT_TRUE(MatchesPattern("ÄPFEL.GRÖẞE", "äpfel.größe"));
  EXPECT_TRUE(MatchesPattern("ΣΟΦΙΑ.x", "σοφια.X"));
}

TEST(MatchesPatternInListTest, FirstMatchingElement) {
  EXPECT_FALSE(MatchesPatternInList({}, "anything"));
  EXPECT_FALSE(MatchesPatternInList({}, ""));
  EXPECT_TRUE(MatchesPatternInList({"tool.url", "app.*"}, "APP.port"));
  // "app.*" has two segments and the target three, so neither element matches.
  EXPECT_FALSE(MatchesPatternInList({"tool.url", "app.*"}, "app.port.number"));
}

TEST(ContainsTest, ExactCaseSensitiveMembership) {
  const std::vector<std::string> stages = {"build", "test"};
  EXPECT_TRUE(Contains(stages, "build"));
  EXPECT_FALSE(Contains(stages, "Build"));
  EXPECT_FALSE(Contains(std::vector<std::string>{}, ""));
}

// "Build" is found here, whereas the exact Contains above misses it.
TEST(ContainsInStringSliceTest, IgnoresCaseOnly) {
  EXPECT_TRUE(ContainsInStringSlice({"Build"}, "build"));
  EXPECT_TRUE(ContainsInStringSlice({"deploy", "ÉTAPE"}, "étape"));
  EXPECT_FALSE(ContainsInStringSlice({"my_stage"}, "my.stage"));  // no "_" folding
  EXPECT_FALSE(ContainsInStringSlice({}, "build"));
}

TEST(ToLowerTextTest, LowersLettersAndKeepsInvalidBytes) {
  EXPECT_EQ(ToLowerText("Project_NAME.Ä"), "project_name.ä");
  EXPECT_EQ(ToLowerText("\xff" "AB"), "\xff" "ab");
  // The lowered text can be shorter than its input: the Kelvin sign takes three bytes and k takes
  // one.
  EXPECT_EQ(ToLowerText("\u212A"), "k");  // the Kelvin sign lowers to an ASCII k
}

}  // namespace
}  // namespace tandor
