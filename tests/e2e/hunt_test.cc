// Hostile conditions a CI job meets: files of absurd size, output that
// cannot be written, values that cannot be saved. Each run still ends with an
// honest exit code and a clear error, and never eats memory without bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tandor::e2e {
namespace {

using ::testing::HasSubstr;

constexpr std::chrono::seconds kLimit{30};

// ---- Input files far larger than any state, adapter or schema file ----

// A sparse file of `bytes` NUL bytes: it takes no disk space, but read whole
// into memory it takes all of `bytes`.
void MakeSparseFile(const Workspace& ws, const std::string& name, off_t bytes) {
  ws.Write(name, "");
  ASSERT_EQ(::truncate(ws.Path(name).c_str(), bytes), 0) << ErrnoText(errno);
}

struct HugeCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  int exit_code;
  const char* expected;  // part of the console text
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugeInputFileTest : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeInputFileTest, IsRefusedBeforeItIsRead) {
  const HugeCase& c = GetParam();
  Workspace ws;
  MakeSparseFile(ws, "huge.json", off_t{1} << 30);
  for (const auto& [name, content] : c.files) ws.Write(name, content);
  RunResult run = RunProgram(TandorBin(), c.args, ws.path(), ws.env(), kLimit);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_THAT(run.out + run.err, HasSubstr(c.expected));
}

const std::string kTooLarge = "huge.json: larger than 256 MiB";

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeInputFileTest,
    ::testing::Values(
        HugeCase{"State", {}, {"--state", "huge.json"}, 9, kTooLarge.c_str()},
        HugeCase{"Get", {}, {"--get", "a.b", "huge.json"}, 9, kTooLarge.c_str()},
        HugeCase{"Model", {}, {"--model", "huge.json"}, 1, kTooLarge.c_str()},
        // A tool that swaps its data exchange file for a link to the huge
        // file fails its adapter; the run still writes its state file.
        HugeCase{"DataExchangeFileLink",
                 {{"a.json", "[" +
                                 ToolAdapter("swap", "build",
                                             {"sh", "-c", "ln -sf \"$PWD/huge.json\" \"$0\""}) +
                                 "]"}},
                 {"--adapters", "a.json", "--stage", "build"},
                 2,
                 "data.json: larger than 256 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandor::e2e
