// Extension files: where they are found, in which order they load, and what
// PATH gains.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::extensions {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const char kTaken[] =
    "[Tandor] WARNING: an adapter named ext already exists. Adapter name must be unique";

// An extension file bringing a schema entry and an adapter of stage build
// that runs `command`.
std::string ExtensionFile(const std::string& resource, const std::string& adapter,
                          const std::vector<std::string>& command) {
  return "{\"schema\": {" + QuoteJsonString(resource) + ": {\"type\": \"string\"}}, " +
         "\"adapters\": [" + ToolAdapter(adapter, "build", command, {resource}) + "]}";
}

TEST(ExtensionsTest, LoadsJsonFilesOfTheFolderInNameOrderAndPutsItOnPath) {
  Workspace ws;
  const std::string dir = ws.MakeDir("ext");
  // The tool lives in the extensions folder and is found through PATH.
  ws.Write("ext/ext-tool", "#!/bin/sh\nprintf '{\"from\":{\"tool\":\"%s\"}}' \"$PATH\" > \"$1\"\n",
           0755);
  ws.Write("ext/a.json", ExtensionFile("from.tool", "ext", {"ext-tool"}));
  ws.Write("ext/b.JSON", ExtensionFile("from.b", "ext", {"false"}));
  ws.Write("ext/c.json/inner.json", ExtensionFile("from.c", "c", {"false"}));
  ws.Write("ext/d.json.bak", "not JSON: never read");
  ws.SetEnv("TANDOR_EXTENSIONS", dir);

  RunResult run = ws.Run({"--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains(kTaken));
  EXPECT_THAT(ws.Run({"--get", "from.tool"}).out, StartsWith(dir + ":/usr/bin:/bin"));
  // b.JSON's schema came in before its adapter was refused.
  RunResult schema = ws.Run({"--schema"});
  EXPECT_THAT(schema.out, HasSubstr("from.b"));
  EXPECT_THAT(schema.out, Not(HasSubstr("from.c")));
}

TEST(ExtensionsTest, AFolderThatDoesNotExistStillLeadsPath) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"env.path": {"type": "string"}})"));
  ws.Write("a.json",
           "[" +
               ToolAdapter("path", "build",
                           {"sh", "-c", "printf '{\"env\":{\"path\":\"%s\"}}' \"$PATH\" > \"$0\""},
                           {"env.path"}) +
               "]");
  ws.SetEnv("TANDOR_EXTENSIONS", "/no/such/folder");
  ASSERT_EQ(ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"}).exit_code, 0);
  EXPECT_EQ(ws.Run({"--get", "env.path"}).out, "/no/such/folder:/usr/bin:/bin");

  // An empty variable counts as not set: no folder, PATH unchanged.
  ws.SetEnv("TANDOR_EXTENSIONS", "");
  ASSERT_EQ(ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"}).exit_code, 0);
  EXPECT_EQ(ws.Run({"--get", "env.path"}).out, "/usr/bin:/bin");
}

// A folder named relative to the working folder leads PATH as an absolute
// path, so that a tool that changes folder still finds the helpers in it.
TEST(ExtensionsTest, ARelativeFolderLeadsPathAsAnAbsolutePath) {
  Workspace ws;
  ws.Write("ext/e.json", R"({"schema": {"env.path": {"type": "string"}}})");
  ws.Write("ext/ext-helper", "#!/bin/sh\nprintf '{\"env\":{\"path\":\"%s\"}}' \"$PATH\" > \"$1\"\n",
           0755);
  ws.Write("a.json",
           "[" + ToolAdapter("path", "build", {"sh", "-c", "cd / && ext-helper \"$0\""},
                             {"env.path"}) +
               "]");
  ws.SetEnv("TANDOR_EXTENSIONS", "ext");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  char* real = ::realpath(ws.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string folder = std::string(real) + "/ext";
  ::free(real);
  EXPECT_EQ(ws.Run({"--get", "env.path"}).out, folder + ":/usr/bin:/bin");
}

TEST(ExtensionsTest, AnErrorInTheSecondOfThreeFilesEndsTheStartUp) {
  Workspace ws;
  ws.Write("ext/1.json", ExtensionFile("one.x", "ext", {"true"}));
  ws.Write("ext/2.json", R"({"adapters": [)" + ToolAdapter("ext", "build", {"true"}) +
                             R"(, {"name": "bad", "type": "shell", "config": {}}]})");
  ws.Write("ext/3.json", "not JSON");
  ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("ext"));
  RunResult run = ws.Run({});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_THAT(EventLines(run.out),
              ElementsAre("[Tandor] INFO: New adapter loaded: ext", kTaken,
                          "[Tandor] ERROR: Error loading extensions cannot find "
                          "implementation for adapter type 'shell'"));
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
}

// The folder named extensions (any case) beside the executable is used when
// the variable is not set; of Extensions and extensions the first in name
// order wins.
TEST(ExtensionsTest, TheFolderBesideTheExecutableIsFound) {
  Workspace ws;
  const std::string binary = ws.Path("bin/tandor");
  ws.MakeDir("bin");
  Result<std::string> image = ReadFile(TandorBin());
  ASSERT_OK(image);
  TemporaryPaths temporary;
  ASSERT_OK(WriteFileAtomic(temporary, binary, image.value(), 0755));
  ws.Write("bin/Extensions/e.json", ExtensionFile("upper.x", "upper", {"true"}));
  ws.Write("bin/extensions/e.json", ExtensionFile("lower.x", "lower", {"true"}));

  RunResult run = ws.RunBinary(binary, {"--schema"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, HasSubstr("upper.x"));
  EXPECT_THAT(run.out, Not(HasSubstr("lower.x")));

  ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("bin/extensions"));
  run = ws.RunBinary(binary, {"--schema"});
  EXPECT_THAT(run.out, HasSubstr("lower.x"));
}

}  // namespace
}  // namespace tandor::e2e::extensions
