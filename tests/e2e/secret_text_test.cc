// A sensitive text value that is not valid UTF-8. A tool gets its values in a
// JSON file, which cannot carry such bytes: it would be given an altered
// secret, and its printing of that altered form would not be masked. Such a
// value is refused where it comes in as raw bytes; values read from JSON
// files are UTF-8 already, so the form a tool gets is the form masked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::secret_text {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const char kModel[] =
    R"({"p.tok": {"type": "string", "isSensitive": true},)"
    R"( "p.list": {"type": "[]string", "isSensitive": true}})";

// Everything the run left that a person or a later job reads: the console,
// the log, the state file and every tool log file.
std::string EverythingWritten(const Workspace& ws, const RunResult& run) {
  std::string all = run.out + run.err;
  for (const std::string file : {"tandor.log", "tandor_state.json"}) {
    if (ws.Exists(file)) all += ws.Read(file);
  }
  for (const std::string adapter : {"show", "make"}) {
    Result<std::vector<DirEntry>> logs = ListDir(ws.Path(".tandor/" + adapter));
    if (!logs.ok()) continue;
    for (const DirEntry& log : logs.value()) all += ws.Read(".tandor/" + adapter + "/" + log.name);
  }
  return all;
}

// A tool that may use both secrets and prints its data exchange file.
std::string ShowAdapter() {
  return R"({"name": "show", "type": "json", "stage": "build", "config": {"command": )"
         R"(["sh", "-c", "cat \"$0\""], "optional": ["p.tok", "p.list"]}})";
}

struct Case {
  std::string name;
  std::string variable;  // a TANDOR_ variable, or empty for a KEY=VALUE argument
  std::string resource;
  std::string value;
  int exit_code;
  std::string error;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class RawSecretTest : public ::testing::TestWithParam<Case> {};

TEST_P(RawSecretTest, IsRefusedWhereItComesIn) {
  const Case& c = GetParam();
  Workspace ws;
  ws.Write("m.json", ModelFile(kModel));
  ws.Write("a.json", "[" + ShowAdapter() + "]");
  std::vector<std::string> args = {"--model", "m.json", "--adapters", "a.json", "--stage", "build",
                                   "--debug"};
  if (c.variable.empty()) {
    args.push_back(c.resource + "=" + c.value);
  } else {
    ws.SetEnv(c.variable, c.value);
  }

  RunResult run = ws.Run(args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  EXPECT_THAT(EventLines(run.out),
              Contains("[Tandor] ERROR: " + c.error + "the value for the sensitive resource '" +
                       c.resource +
                       "' is not valid UTF-8 text, which a tool's data exchange file cannot "
                       "carry unaltered"));
  EXPECT_THAT(EverythingWritten(ws, run), Not(HasSubstr("CRET")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawSecretTest,
    ::testing::Values(
        Case{"Argument", "", "p.tok", "S3\xff" "CRET", 9,
             "Unable to set resource 'p.tok' from provided value: "},
        Case{"ArgumentForAList", "", "P_LIST", "[\"S3\xff" "CRET\"]", 9,
             "Unable to set resource 'P_LIST' from provided value: "},
        Case{"Variable", "TANDOR_P_TOK", "P.TOK", "S3\xc3(CRET", 0,
             "Error setting resource from environment variable: "}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A tool that writes a secret with an invalid byte into its data exchange
// file: the file is read as UTF-8 (the byte as U+FFFD), and that form is the
// one the next tool gets and the one masked in what it prints.
TEST(SecretTextTest, ASecretReadFromADataFileIsGivenAndMaskedInOneForm) {
  Workspace ws;
  ws.Write("m.json", ModelFile(kModel));
  const std::string make =
      R"({"name": "make", "type": "json", "stage": "build", "config": {"command": )"
      R"(["sh", "-c", "printf '{\"p\":{\"tok\":\"S3\\377CRET\"}}' > \"$0\""], )"
      R"("produce": ["p.tok"]}})";
  const std::string show =
      R"({"name": "show", "type": "json", "stage": "build", "config": {"command": )"
      R"(["sh", "-c", "cat \"$0\""], "require": ["p.tok"]}})";
  ws.Write("a.json", "[" + make + ", " + show + "]");

  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains("[show]     \"tok\": \"***\""));
  const std::string written = EverythingWritten(ws, run);
  EXPECT_THAT(written, Not(HasSubstr("S3\xef\xbf\xbd" "CRET")));
  EXPECT_THAT(written, Not(HasSubstr("S3\xff" "CRET")));
  EXPECT_THAT(written, Not(HasSubstr("S3\\ufffdCRET")));
}

}  // namespace
}  // namespace tandor::e2e::secret_text
