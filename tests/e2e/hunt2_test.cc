// Limits and signals of the machine a CI job runs on: each ends the run
// honestly, with its files written, no exchange folder left behind and an
// exit code that tells what happened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "e2e_support.h"

namespace tandor::e2e::hunt2 {
namespace {

using ::testing::HasSubstr;

constexpr std::chrono::seconds kLimit{30};

// A file size limit (`ulimit -f`, a quota) reached while the log grows: the
// write fails instead of the limit's signal ending tandor on the spot, which
// left no state file, no word on why, and the tool's exchange folder behind.
TEST(FileSizeLimitTest, AWriteBeyondItFailsAndTheRunEndsHonestly) {
  Workspace ws;
  ws.Write("tmp/.keep", "");
  ws.SetEnv("TMPDIR", ws.Path("tmp"));
  // About 8 KiB of output, shown and logged line by line.
  ws.Write("adapters.json",
           "[" + ToolAdapter("noisy", "build",
                             {"sh", "-c", "i=0; while [ $i -lt 100 ]; do "
                                          "echo \"line $i of a tool that talks a lot, "
                                          "far more than the limit lets the log hold\"; "
                                          "i=$((i+1)); done"}) +
               "]");
  // 4 blocks: 2 KiB in dash's units, 4 KiB in bash's.
  RunResult run = ws.RunBinary("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" \"$@\"", TandorBin(),
                                           "--adapters", "adapters.json", "--stage", "build"});

  // The tool's own log reaches the limit too, which fails its adapter.
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("[noisy] ERROR: Adapter failed: write "));
  EXPECT_THAT(run.err, HasSubstr("write tandor.log: file too large"));
  EXPECT_TRUE(ParseJson(ws.Read("tandor_state.json")).ok());
  EXPECT_TRUE(ws.Exists(".tandor/schema.json"));
  Result<std::vector<DirEntry>> left = ListDir(ws.Path("tmp"));
  ASSERT_TRUE(left.ok());
  ASSERT_EQ(left.value().size(), 1u);
  EXPECT_EQ(left.value()[0].name, ".keep");
}

// A relative TMPDIR (even one that reads like an option) still gives each
// tool the full path of its data exchange file, which stays valid when the
// tool changes its folder and is never taken for an option.
TEST(RelativeTmpdirTest, ToolsGetTheFullPathOfTheirExchangeFile) {
  for (const char* tmpdir : {"scratch", "-scratch"}) {
    SCOPED_TRACE(tmpdir);
    Workspace ws;
    ws.Write(std::string(tmpdir) + "/.keep", "");
    ws.SetEnv("TMPDIR", tmpdir);
    ws.Write("adapters.json",
             "[" + ToolAdapter("mover", "build", WritesData(R"({"moved": {"ok": true}})"),
                             {"moved.ok"}) + ", " +
                 ToolAdapter("reader", "build", {"sh", "-c", "cd / && cat -- \"$0\""}, {},
                             {"moved.ok"}) +
                 "]");
    ws.Write("model.json", ModelFile(R"({"moved.ok": {"type": "bool"}})"));
    RunResult run = ws.Run({"--model", "model.json", "--adapters", "adapters.json", "--stage",
                            "build"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  }
}

}  // namespace
}  // namespace tandor::e2e::hunt2
