// Names that fold to the same key ("p.tok", "P_TOK", "p_tok") are one
// resource. Whichever source brings the second entry, and however it spells
// the name, an entry that gives the resource another type, description or
// sensitivity is refused as an entry of the same spelling is: otherwise a
// second spelling would quietly drop the mark that keeps a secret out of the
// state file and the log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::name_spellings {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const char kSecretEntry[] = R"({"type": "string", "isSensitive": true})";
const char kPlainEntry[] = R"({"type": "string"})";

std::string Entry(const std::string& name, const std::string& entry) {
  return "{" + QuoteJsonString(name) + ": " + entry + "}";
}

std::string Differs(const std::string& name) {
  return "the resource namespace '" + name +
         "' has different type/description/isSensitive attribute value from the original, "
         "cannot set it";
}

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // workspace path -> content
  std::vector<std::string> args;
  int exit_code;
  std::string error;  // the ERROR line's message
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// An adapter file with one adapter whose model holds `model`.
std::string AdapterWithModel(const std::string& model) {
  return R"([{"name": "m", "type": "json", "stage": "x", "config": {"command": ["true"]}, )"
         R"("model": )" + model + "}]";
}

class OneResourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(OneResourceTest, AnotherSpellingWithOtherAttributesIsRefused) {
  const Case& c = GetParam();
  Workspace ws;
  for (const auto& [path, content] : c.files) ws.Write(path, content);
  ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("ext"));
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--debug", "p.tok=S3CRET"});

  RunResult run = ws.Run(args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains("[Tandor] ERROR: " + c.error)) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("S3CRET")));
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneResourceTest,
    ::testing::Values(
        Case{"ExtensionAfterModel",
             {{"m.json", ModelFile(Entry("P_TOK", kPlainEntry))},
              {"ext/e.json", "{\"schema\": " + Entry("p.tok", kSecretEntry) + "}"}},
             {"--model", "m.json"},
             9,
             "Error loading extensions " + Differs("p.tok")},
        Case{"SameSpellingAsTheExtension",
             {{"m.json", ModelFile(Entry("p.tok", kPlainEntry))},
              {"ext/e.json", "{\"schema\": " + Entry("p.tok", kSecretEntry) + "}"}},
             {"--model", "m.json"},
             9,
             "Error loading extensions " + Differs("p.tok")},
        Case{"BothSpellingsInOneModelFile",
             {{"m.json",
               ModelFile(std::string("{\"P_TOK\": ") + kPlainEntry + ", \"p.tok\": " +
                         kSecretEntry + "}")}},
             {"--model", "m.json"},
             1,
             Differs("p.tok")},
        Case{"TextAndIntegerInOneModelFile",
             {{"m.json", ModelFile(R"({"q.x": {"type": "string"}, "Q.X": {"type": "int"}})")}},
             {"--model", "m.json"},
             1,
             Differs("q.x")},
        Case{"ModelAfterTheSavedSchema",
             {{".tandor/schema.json",
               R"({"version":"0.0.1","schema":{"p.tok":{"type":"string","isSensitive":true}}})"},
              {"m.json", ModelFile(Entry("p_TOK", kPlainEntry))}},
             {"--model", "m.json"},
             1,
             Differs("p_TOK")},
        Case{"AdapterModelAfterModelFile",
             {{"m.json", ModelFile(Entry("p.tok", kSecretEntry))},
              {"a.json", AdapterWithModel(Entry("P.Tok", kPlainEntry))}},
             {"--model", "m.json", "--adapters", "a.json"},
             1,
             "processing of model configured with adapter m failed with error: " +
                 Differs("P.Tok")}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A tool that adds an adapter whose model spells a resource of the run
// another way, with other attributes, fails like one that spells it the same.
TEST(OneResourceTest, AnAdapterAToolAddsIsRefusedToo) {
  Workspace ws;
  ws.Write("m.json", ModelFile(Entry("p.tok", kSecretEntry)));
  const std::string added = R"({"adapters": )" + AdapterWithModel(Entry("P_TOK", kPlainEntry)) +
                            "}";
  ws.Write("a.json", "[" + ToolAdapter("adds", "build", WritesData(added)) + "]");

  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build",
                          "--debug", "p.tok=S3CRET"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_THAT(run.out, HasSubstr(Differs("P_TOK")));
  EXPECT_THAT(run.out, Not(HasSubstr("S3CRET")));
  EXPECT_THAT(ws.Read("tandor_state.json"), Not(HasSubstr("S3CRET")));
}

// The built-in resource, spelt another way in the saved schema with another
// type, is refused as its own spelling is.
TEST(OneResourceTest, TheBuiltInResourceSpeltAnotherWayInTheSavedSchemaIsRefused) {
  Workspace ws;
  ws.Write(".tandor/schema.json",
           R"({"version":"0.0.1","schema":{"TANDOR_BREAK":{"type":"string"}}})");
  RunResult run = ws.Run({});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.err,
            "the schema definition for resource \"TANDOR_BREAK\" differs from the default one\n");
}

// The same attributes under another spelling are the same resource: it is
// added once, and keeps its mark.
TEST(OneResourceTest, AnotherSpellingWithTheSameAttributesIsTheSameResource) {
  Workspace ws;
  ws.Write("m.json", ModelFile(Entry("p.tok", kSecretEntry)));
  ws.Write("ext/e.json", "{\"schema\": " + Entry("P_TOK", kSecretEntry) + "}");
  ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("ext"));
  RunResult run = ws.Run({"--model", "m.json", "--debug", "P_TOK=S3CRET"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("S3CRET")));
  EXPECT_THAT(ws.Read("tandor_state.json"), Not(HasSubstr("S3CRET")));
  EXPECT_EQ(Count(ws.Read(".tandor/schema.json"), "tok"), 1u);
}

}  // namespace
}  // namespace tandor::e2e::name_spellings
