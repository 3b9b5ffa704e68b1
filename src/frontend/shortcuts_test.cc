#include "frontend/shortcuts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/fs.h"
#include "frontend/help_text.h"
#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

struct Captured {
  std::string out;
  std::string err;
  Output output() {
    return Output(
        [this](std::string_view t) {
          out.append(t);
          return 0;
        },
        [this](std::string_view t) {
          err.append(t);
          return 0;
        });
  }
};

// The expected text is kept byte for byte (tabs, the 31-character option
// column, the blanks that end some lines and the final line holding one tab)
// in one file, which the end-to-end help test reads too.
TEST(HelpProcessorTest, PrintsTheHelpTextUnchanged) {
  Result<std::string> expected = ReadFile(TANDOR_HELP_TEXT_FILE);
  ASSERT_OK(expected);
  Captured captured;
  EXPECT_EQ(HelpProcessor(captured.output()), 0);
  EXPECT_EQ(captured.out, expected.value());
  EXPECT_EQ(captured.err, "");
}

TEST(VersionTest, ADeveloperVersionSaysSo) {
  Captured release;
  WriteVersion(release.output(), kVersion);
  EXPECT_EQ(release.out, "0.1.800\n");

  Captured developer;
  WriteVersion(developer.output(), "0.0.0");
  EXPECT_EQ(developer.out, "0.0.0\n*** This is a developer version of Tandor ***\n");
}

// A version that cannot be written fails; a reader that went away is told by
// the code alone, any other reason also on standard error.
TEST(VersionTest, AnUnwritableVersionFails) {
  for (int err : {ENOSPC, EPIPE}) {
    std::string said;
    const Output output([err](std::string_view) { return err; },
                        [&said](std::string_view t) {
                          said.append(t);
                          return 0;
                        });
    EXPECT_EQ(VersionProcessor(output), 1) << err;
    EXPECT_EQ(said, err == EPIPE ? "" : "write standard output: " + ErrnoText(err) + "\n");
  }
}

}  // namespace
}  // namespace tandor
