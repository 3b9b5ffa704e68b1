/*
 * Checks the time stamp text, the creation of a run's two log files and the splitting of a tool's
 * standard output into OUTPUT events. The log file tests work in a real temporary folder and look
 * at names, modes and contents on disk, also below a folder that is held open while it is renamed.
 * The line tests feed pieces to a ToolStdoutLines over the state of a fake adapter and read the
 * recorded events back, so they check order as well as text.
 */
#include "adapters/tool_logs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "testing/adapters/run_test_support.h"
#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/manager/fake_adapter.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using test_support::MakeFakeAdapter;

TEST(FormatTimeStampTest, KeepsYearMonthDayAndTime) {
  EXPECT_EQ(formatTimeStamp("Mon, 09 Aug 2021 14:03:27 CEST"), "2021_Aug_09_14.03.27");
  // Doubled blanks between the fields must not count as empty fields.
  EXPECT_EQ(formatTimeStamp("Mon,  09  Aug 2021 14:03:27 UTC"), "2021_Aug_09_14.03.27");
}

class ToolLogsTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
};

TEST_F(ToolLogsTest, CreatesBothFilesWithOneStampAndTheHeader) {
  std::string logs_dir = dir_.Path(".tandor/build");
  Result<StdLogFiles> files = CreateStdLogFiles("tool a b\n", logs_dir);
  ASSERT_OK(files);
  ASSERT_OK(files.value().out.Write("out"));
  ASSERT_OK(files.value().out.Close());
  ASSERT_OK(files.value().err.Close());

  struct stat st;
  ASSERT_EQ(::stat(logs_dir.c_str(), &st), 0);
  // Expects a umask that leaves these bits alone, such as 022: 0750 without 022 is still 0750.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  Result<std::vector<DirEntry>> entries = ListDir(logs_dir);
  ASSERT_OK(entries);
  ASSERT_EQ(entries.value().size(), 2u);
  // The indexes count on ListDir giving the names in order: with one stamp, "-stderr" sorts before
  // "-stdout".
  std::string err_name = entries.value()[0].name, out_name = entries.value()[1].name;
  EXPECT_TRUE(std::regex_match(out_name, std::regex(R"(\d{4}_[A-Z][a-z]{2}_\d{2}_\d{2}\.\d{2}\.\d{2}-stdout)")))
      << out_name;
  // Cutting the six characters of "stdout" leaves the stamp and the "-", so this fails if the two
  // files got different stamps.
  EXPECT_EQ(err_name, out_name.substr(0, out_name.size() - 6) + "stderr");
  EXPECT_EQ(dir_.Read(".tandor/build/" + out_name), "tool a b\nout");
  EXPECT_EQ(dir_.Read(".tandor/build/" + err_name), "tool a b\n");
}

// A file where the log folder or its parent belongs fails the creation and
// writes nothing; a missing parent is made with the folder.
TEST_F(ToolLogsTest, FolderAndMissingParents) {
  dir_.Write("parent-file", "a file where the parent folder belongs");
  dir_.Write("leaf-file", "a file where the log folder belongs");
  EXPECT_FALSE(CreateStdLogFiles("tool\n", dir_.Path("parent-file/build")).ok());
  EXPECT_FALSE(CreateStdLogFiles("tool\n", dir_.Path("leaf-file")).ok());
  EXPECT_EQ(dir_.Read("leaf-file"), "a file where the log folder belongs");

  ASSERT_OK(CreateStdLogFiles("tool\n", dir_.Path("a/b/.tandor/build")));
  Result<std::vector<DirEntry>> entries = ListDir(dir_.Path("a/b/.tandor/build"));
  ASSERT_OK(entries);
  EXPECT_EQ(entries.value().size(), 2u);
}

// Below a folder held open, the logs go where that folder is now, and
// messages name them below the path it is shown by; its old path is never
// made again.
TEST_F(ToolLogsTest, BelowAHeldFolderFollowItWhereverItMoves) {
  const std::string work = dir_.MakeDir("work");
  // The descriptor stands for the folder itself and not for its name, so it still leads there
  // after the rename.
  UniqueFd held(::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held);
  ASSERT_EQ(::rename(work.c_str(), dir_.Path("moved").c_str()), 0);

  Result<StdLogFiles> files = CreateStdLogFiles("tool\n", ".tandor/build", held.get(), work);
  ASSERT_OK(files);
  // rfind with position 0 matches only at the start, so this asks whether the path begins with the
  // shown folder, although the file lies below "moved".
  EXPECT_EQ(files.value().out.path().rfind(work + "/.tandor/build/", 0), 0u)
      << files.value().out.path();
  Result<std::vector<DirEntry>> entries = ListDir(dir_.Path("moved/.tandor/build"));
  ASSERT_OK(entries);
  EXPECT_EQ(entries.value().size(), 2u);
  EXPECT_FALSE(IsDirectory(work).ok());

  dir_.Write("moved/.tandor/leaf-file", "");
  Result<StdLogFiles> refused =
      CreateStdLogFiles("tool\n", ".tandor/leaf-file/x", held.get(), work);
  ASSERT_FALSE(refused.ok());
  // The message stops at the part that is a plain file, without the "/x" below it.
  EXPECT_EQ(refused.error().message(),
            "mkdir " + work + "/.tandor/leaf-file: not a directory");
}

class ToolStdoutLinesTest : public test_support::RunFixture {
 protected:
  std::unique_ptr<State> NewState() {
    return manager_->NewAdapterProxy(MakeFakeAdapter("lint"));
  }
};

// Lines split across pieces in every way arrive whole, each once its newline
// came, and the unfinished last line at the end.
TEST_F(ToolStdoutLinesTest, EachNonEmptyLineBecomesAnOutputEventWhenItEnds) {
  std::unique_ptr<State> state = NewState();
  ToolStdoutLines lines(*state);
  // The first piece records "a", skips the empty line and holds "b"; the third completes it as
  // "b\r" and holds "100% done".
  for (std::string_view piece : {"a\n\nb", "", "\r\n100% done", " %s\nlast", " without newline"}) {
    lines.Add(piece);
  }
  // Marks the moment before Finish: the unfinished last line has to appear after this event.
  state->LogInfo("before the end");
  lines.Finish();
  std::vector<std::string> messages;
  for (const AuditEvent& event : AllEvents()) {
    if (event.Level == "OUTPUT" || event.Message == "before the end") {
      messages.push_back(event.Message);
    }
  }
  EXPECT_THAT(messages, ElementsAre("a", "b\r", "100% done %s", "before the end",
                                    "last without newline"));
}

TEST_F(ToolStdoutLinesTest, AnOverlongLineIsRecordedInPieces) {
  std::unique_ptr<State> state = NewState();
  ToolStdoutLines lines(*state);
  // Two halves make kMaxLineBytes + 2 characters, so one full line is recorded and "xx" is held
  // until "y\n" completes it.
  const std::string half(ToolStdoutLines::kMaxLineBytes / 2 + 1, 'x');
  lines.Add(half);
  lines.Add(half);
  lines.Add("y\n");
  lines.Finish();
  std::vector<std::string> messages = Messages(AllEvents(), "lint", "OUTPUT");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], std::string(ToolStdoutLines::kMaxLineBytes, 'x'));
  EXPECT_EQ(messages[1], "xxy");
}

}  // namespace
}  // namespace tandor
